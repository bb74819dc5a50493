// A call from another program is served with nobody to ask: each message box gets the answer that commits
// to nothing, each dialog is cancelled, and what the boxes said goes back with the call's failure.
#include "WindowTestSupport.h"

#include "platform/ModalService.h"
#include "platform/com/Apartment.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/RemoteChannel.h"
#include "tests/testmain/ApartmentPump.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gtest/gtest.h>

#include <QDialog>

#include <atomic>
#include <sys/socket.h>
#include <thread>

namespace
{
// The server's create handler ignores the class id, so this value only has to be passed, not
// registered anywhere.
constexpr CLSID kAskingClass = MakeGuid("{5B7E3C21-8A4D-4F19-B2C6-1D3E5F7A9C01}");
constexpr DISPID kAskAndFail = 1;
constexpr DISPID kAskAndExplain = 2;

// What a person would have been asked, and the answer that commits to nothing.
struct Question
{
    unsigned flags; // 0: a dialog
    int answer;
};
// Answers are compared by index, so a row's position ties question to answer. The default button
// does not decide: the third row marks its second button, Retry, yet expects IDABORT, and the
// yes/no row marks Yes yet expects IDNO.
const Question kQuestions[] = {
    {MB_OK | MB_ICONINFORMATION, IDOK},
    {MB_OKCANCEL, IDCANCEL},
    {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDABORT},
    {MB_YESNOCANCEL | MB_ICONQUESTION, IDCANCEL},
    {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON1, IDNO},
    {MB_RETRYCANCEL | MB_ICONHAND, IDCANCEL},
    {MB_CANCELTRYCONTINUE, IDCANCEL},
    {0, IDCANCEL},
};

std::string BoxText(std::size_t i)
{
    // The two escaped bytes are one UTF-8 letter, so the final comparison also shows that
    // non-ASCII text survives the trip across the channel.
    return "Question " + std::to_string(i) + " \xC3\xBC?";
}

// Asks every question, keeps the answers, and fails: without error information of its own (1), or with
// it (2).
class Asking final : public ComObject<IDispatch>
{
public:
    HRESULT Invoke(DISPID id, unsigned short, std::span<const Variant>, Variant*) override
    {
        // The same object serves both calls; without this the size check at the end would find
        // sixteen answers instead of eight.
        answers.clear();
        for (std::size_t i = 0; i < std::size(kQuestions); ++i)
        {
            if (kQuestions[i].flags == 0)
            {
                QDialog dialog;
                answers.push_back(RunModal(dialog));
            }
            else
                answers.push_back(ShowMessageBox(nullptr, BoxText(i), "Tolvane", kQuestions[i].flags));
        }
        if (id == kAskAndExplain)
        {
            ErrorInfo info;
            info.description = "the object's own reason";
            SetThreadErrorInfo(std::move(info));
        }
        return E_ABORT;
    }
    std::vector<int> answers;
};
} // namespace

TOLVANE_THREADED_SUITE(UnattendedCallTest);

TEST(UnattendedCallTest, BoxesAndDialogsOfAServedCallAreAnsweredAndTheirTextGoesBackWithTheFailure)
{
    ComApartment apartment;
    // Whatever reaches a person here is answered as one who says yes to everything would.
    ScriptedModalHandler person;
    // No row expects IDYES, and the dialog row expects IDCANCEL rather than IDOK, so a question
    // that reached this handler would show in the answers too.
    person.defaultBoxAnswer = IDYES;
    person.dialogAnswer = [](QDialog&) { return IDOK; };
    const ScopedModalHandler installed(person);

    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    std::shared_ptr<RemoteChannel> server = RemoteChannel::Open(ends[0], {});
    ASSERT_TRUE(server);
    const ComPtr<Asking> asking = MakeComObject<Asking>();
    server->SetCreateHandler(
        [&](const CLSID&, const IID&, ComPtr<IDispatch>* object)
        {
            *object = ComPtr<IDispatch>(asking.Get());
            return S_OK;
        });

    struct Outcome
    {
        HRESULT hr = S_OK;
        std::optional<ErrorInfo> error;
    };
    // Written by the client thread and read here only after join, so they need no lock; clientDone
    // is atomic because it is polled while that thread runs.
    Outcome failed;
    Outcome explained;
    std::atomic<bool> clientDone{false};
    std::thread client(
        [&, fd = ends[1]]
        {
            ComApartment clientApartment(ApartmentKind::Queue);
            std::shared_ptr<RemoteChannel> channel = RemoteChannel::Open(fd, {});
            ComPtr<IDispatch> object;
            if (SUCCEEDED(channel->CreateObject(kAskingClass, IDispatch::kIid, object.PutVoid())))
                for (auto [id, outcome] :
                     {std::pair{kAskAndFail, &failed}, std::pair{kAskAndExplain, &explained}})
                {
                    // Empties the slot first, so what is taken after Invoke belongs to this call
                    // and not to an earlier one.
                    SetThreadErrorInfo(std::nullopt);
                    outcome->hr = object->Invoke(id, DISPATCH_METHOD, {}, nullptr);
                    outcome->error = TakeThreadErrorInfo();
                }
            object.Reset();
            channel->Close();
            clientDone = true;
        });
    // Joining straight away would stop this thread's event loop while the client is still making
    // its calls; the flag is set only after the client has closed its channel.
    ASSERT_TRUE(ProcessEventsUntil([&] { return clientDone.load(); }, 60000));
    client.join();

    ASSERT_EQ(asking->answers.size(), std::size(kQuestions));
    std::string texts;
    for (std::size_t i = 0; i < std::size(kQuestions); ++i)
    {
        EXPECT_EQ(asking->answers[i], kQuestions[i].answer)
            << "question " << i << ", flags " << kQuestions[i].flags;
        // The dialog row has no text, so the expected description is the seven box texts, Question
        // 0 to Question 6, one per line.
        if (kQuestions[i].flags != 0)
            texts += (texts.empty() ? "" : "\n") + BoxText(i);
    }
    EXPECT_TRUE(person.boxes.empty() && person.dialogs.empty()) << "nobody was asked";

    EXPECT_EQ(failed.hr, E_ABORT);
    ASSERT_TRUE(failed.error) << "the boxes' text goes back";
    EXPECT_EQ(failed.error->description, texts);
    EXPECT_EQ(explained.hr, E_ABORT);
    ASSERT_TRUE(explained.error);
    EXPECT_EQ(explained.error->description, "the object's own reason") << "the object's reason goes first";
    // Locals are destroyed in reverse order, so `asking` would go before `server`, whose create
    // handler captured it by reference; this reference to the channel is dropped first.
    server.reset();
}
