/*
 * Checks the Variant value type and the SafeArray it can own. Conversions run from a table of
 * input, target type and expected outcome, and ownership is read off reference counts and the
 * number of live objects. The array tests go from bounds and element order through locking to the
 * pool that keeps destroyed arrays for reuse. There FillWith dirties an array before it is
 * destroyed and CreatedAsNew checks that nothing of it shows in the next one, first on one thread,
 * then with arrays handed from one thread to another.
 */
#include "platform/com/ComObject.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "tests/testmain/LocaleGuard.h"
#include "tests/testmain/ThreadedSuites.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <span>
#include <thread>

namespace
{
struct Conversion
{
    Variant from;
    VARTYPE to;
    HRESULT expected;
    // Compared only when expected is S_OK. Rows that fail carry an empty Variant as a filler.
    Variant result;
};

// GoogleTest finds this function through the type of its argument, so PrintToString names the
// failing row by its input and target type.
void PrintTo(const Conversion& c, std::ostream* out)
{
    *out << "from ";
    ::PrintTo(c.from, out);
    *out << " to type " << c.to;
}

class Unknown final : public ComObject<IUnknown>
{
};
} // namespace

TEST(Variant, ConvertsBetweenNumbersTextAndBooleans)
{
    // Text that is no number gives a type mismatch, while a number that does not fit gives an
    // overflow, such as 300 for VT_UI1, which ends at 255. 9007199254740993 is 2^53 + 1, which a
    // double cannot hold, so text must reach VT_I8 without passing through one. An empty Variant
    // converts to 0 or to empty text, but Null and empty text do not convert to a number.
    const Conversion cases[] = {
        {Variant(42), VT_BSTR, S_OK, Variant("42")},
        {Variant(-7), VT_R8, S_OK, Variant(-7.0)},
        {Variant(2.5), VT_I4, S_OK, Variant(2)}, // half to even
        {Variant(3.5), VT_I4, S_OK, Variant(4)},
        {Variant(-2.5), VT_I4, S_OK, Variant(-2)},
        {Variant(0.1f), VT_BSTR, S_OK, Variant("0.1")},
        {Variant(1.5e10f), VT_BSTR, S_OK, Variant("1.5E+10")},
        {Variant(-200.0f), VT_BSTR, S_OK, Variant("-200")},
        {Variant(1234.5), VT_BSTR, S_OK, Variant("1234.5")},
        {Variant(" 12 "), VT_I4, S_OK, Variant(12)},
        {Variant("1.25"), VT_R4, S_OK, Variant(1.25f)},
        {Variant("2.5e3"), VT_R8, S_OK, Variant(2500.0)},
        {Variant("9007199254740993"), VT_I8, S_OK, Variant::Integer(VT_I8, 9007199254740993LL)},
        {Variant("abc"), VT_I4, DISP_E_TYPEMISMATCH, Variant()},
        {Variant("12abc"), VT_I4, DISP_E_TYPEMISMATCH, Variant()},
        {Variant("1,5"), VT_R8, DISP_E_TYPEMISMATCH, Variant()},
        {Variant(""), VT_I4, DISP_E_TYPEMISMATCH, Variant()},
        {Variant("3000000000"), VT_I4, DISP_E_OVERFLOW, Variant()},
        {Variant("-1"), VT_UI4, DISP_E_OVERFLOW, Variant()},
        {Variant(300), VT_UI1, DISP_E_OVERFLOW, Variant()},
        {Variant(1e40), VT_R4, DISP_E_OVERFLOW, Variant()},
        {Variant(1), VT_BOOL, S_OK, Variant::Bool(true)},
        {Variant(0), VT_BOOL, S_OK, Variant::Bool(false)},
        {Variant::Bool(true), VT_I4, S_OK, Variant(-1)},
        {Variant::Bool(true), VT_BSTR, S_OK, Variant("True")},
        {Variant("false"), VT_BOOL, S_OK, Variant::Bool(false)},
        {Variant("TRUE"), VT_BOOL, S_OK, Variant::Bool(true)},
        {Variant("5"), VT_BOOL, S_OK, Variant::Bool(true)},
        {Variant(), VT_I4, S_OK, Variant(0)},
        {Variant(), VT_BSTR, S_OK, Variant("")},
        {Variant::Null(), VT_I4, DISP_E_TYPEMISMATCH, Variant()},
        {Variant(5), VT_DISPATCH, DISP_E_TYPEMISMATCH, Variant()},
    };
    for (const Conversion& c : cases)
    {
        Variant result;
        EXPECT_EQ(c.from.ChangeType(c.to, &result), c.expected) << ::testing::PrintToString(c);
        if (c.expected == S_OK)
        {
            EXPECT_EQ(result, c.result) << ::testing::PrintToString(c);
        }
    }
    // True is stored as -1, all bits set, which is also why the table expects -1 from the
    // conversion to VT_I4.
    EXPECT_EQ(Variant::Bool(true).BoolValue(), -1);
    EXPECT_EQ(Variant::Bool(true).Type(), VT_BOOL);
    // The To... methods throw ComError where ChangeType returns a failure code.
    EXPECT_THROW(Variant("x").ToInt32(), ComError);
    EXPECT_THROW(Variant(1).R8(), ComError); // exact-type getters do not convert
}

TEST(Variant, NumberTextIgnoresTheProcessLocale)
{
    LocaleGuard guard(kCommaLocales);
    if (!guard.Active())
        GTEST_SKIP() << "no decimal-comma locale installed";
    // Under a decimal-comma locale, the C library's number formatting would give "1,5" here, and
    // its parsing would stop at the point.
    EXPECT_EQ(Variant(1.5f).ToText(), "1.5");
    EXPECT_EQ(Variant(0.25).ToText(), "0.25");
    EXPECT_EQ(Variant("1.5").ToDouble(), 1.5);
    EXPECT_THROW(Variant("1,5").ToDouble(), ComError);
}

TEST(Variant, ByReferenceValuesReachTheCallersStorage)
{
    VARIANT_BOOL cancel = VARIANT_FALSE;
    const Variant flag = Variant::ByRef(VT_BOOL, &cancel);
    EXPECT_EQ(flag.Type(), VT_BOOL | VT_BYREF);
    *static_cast<VARIANT_BOOL*>(flag.Ref()) = VARIANT_TRUE; // as a callee writes it
    EXPECT_EQ(cancel, VARIANT_TRUE);
    EXPECT_EQ(flag.ToInt32(), -1); // conversions read through the reference
    const Variant copy = flag;     // copies share the target
    EXPECT_EQ(copy.Ref(), &cancel);

    float values[3] = {1.5f, 2, 3};
    // A reference to a C array reads as its first element. The Variant knows only the address and
    // the element type, not that three floats are there.
    EXPECT_EQ(Variant::ByRef(VT_R4, values).ToText(), "1.5");

    SafeArray* array = SafeArray::CreateVector(VT_I2, 0, 4);
    // The reference is to the pointer variable, not to the array itself, so ArrayOrArrayRef has to
    // follow one more step to reach it.
    const Variant arrayRef = Variant::ByRef(static_cast<VARTYPE>(VT_ARRAY | VT_I2), &array);
    EXPECT_EQ(arrayRef.ArrayOrArrayRef(), array);
    EXPECT_EQ(Variant(3).ArrayOrArrayRef(), nullptr);
    // The Variant only refers to the array, so the test still owns it and destroys it.
    EXPECT_EQ(SafeArray::Destroy(array), S_OK);
}

TEST(Variant, OwnsItsArrayAndHoldsAReferenceOnItsObject)
{
    // The objects live in the inner scope, so a total back at this number after it means that no
    // reference was left behind.
    const long before = LiveComObjectCount();
    {
        SafeArray* array = SafeArray::CreateVector(VT_UNKNOWN, 0, 1);
        const ComPtr<Unknown> object = MakeComObject<Unknown>();
        IUnknown* raw = object.Get();
        // For an array of objects the source is the address of the interface pointer. The element
        // takes a reference of its own, as the count below shows.
        ASSERT_EQ(array->PutElement({0}, &raw), S_OK);
        Variant held(raw);
        EXPECT_EQ(held.Type(), VT_UNKNOWN);
        // AddRef returns the new count, which makes it a probe. The Release after it takes the
        // probe's own reference back.
        EXPECT_EQ(object->AddRef(), 4u); // object, array element, variant, this
        object->Release();

        // From here the Variant owns the array, so the test never calls Destroy on it. Clearing
        // the Variant does that.
        Variant arrays = Variant::Array(array);
        EXPECT_EQ(arrays.Type(), VT_ARRAY | VT_UNKNOWN);
        Variant copy = arrays;
        EXPECT_NE(copy.ArrayValue(), array); // a deep copy ...
        EXPECT_EQ(object->AddRef(), 5u);     // ... whose element holds its own reference
        object->Release();
        copy.Clear();
        arrays.Clear();
        held.Clear();
        // Each of the three Clear calls gave back one reference, for the copied element, the first
        // element and the held object. The ComPtr and this probe remain.
        EXPECT_EQ(object->AddRef(), 2u);
        object->Release();
    }
    EXPECT_EQ(LiveComObjectCount(), before);
}

TOLVANE_THREADED_SUITE(SafeArray);

TEST(SafeArray, IndexesWithinEachDimensionsBoundsOnly)
{
    const SafeArrayBound bounds[] = {{3, 1}, {2, -1}}; // indices 1..3 by -1..0
    SafeArray* array = SafeArray::Create(VT_I4, bounds);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->ElementCount(), 6u);
    long bound = 0;
    // Dimensions are numbered from 0 here, unlike in the Windows SafeArray functions, which start
    // at 1. Dimension 1 has count 2 from lower bound -1, so its upper bound is -1 + 2 - 1 = 0, and
    // dimension 2 does not exist.
    EXPECT_EQ(array->GetLBound(0, &bound), S_OK);
    EXPECT_EQ(bound, 1);
    EXPECT_EQ(array->GetUBound(1, &bound), S_OK);
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(array->GetUBound(2, &bound), DISP_E_BADINDEX);

    // The number of indices must match the number of dimensions. One too few or one too many is
    // refused just like an index outside its bounds.
    const struct
    {
        std::vector<long> indices;
        HRESULT expected;
    } cases[] = {
        {{1, -1}, S_OK},
        {{3, 0}, S_OK},
        {{0, -1}, DISP_E_BADINDEX},
        {{4, 0}, DISP_E_BADINDEX},
        {{1, 1}, DISP_E_BADINDEX},
        {{1}, DISP_E_BADINDEX},
        {{1, 0, 0}, DISP_E_BADINDEX},
    };
    for (const auto& c : cases)
    {
        const std::int32_t value = 7;
        std::int32_t read = 0;
        EXPECT_EQ(array->PutElement(c.indices, &value), c.expected) << c.indices.size();
        EXPECT_EQ(array->GetElement(c.indices, &read), c.expected);
    }
    EXPECT_EQ(SafeArray::Destroy(array), S_OK);

    // No array comes out of an element type without a size or of an empty list of dimensions, so
    // there is nothing to destroy.
    EXPECT_EQ(SafeArray::CreateVector(VT_EMPTY, 0, 1), nullptr);
    EXPECT_EQ(SafeArray::Create(VT_I4, {}), nullptr);
}

TEST(SafeArray, FirstDimensionVariesFastestInTheData)
{
    const SafeArrayBound bounds[] = {{2, 0}, {3, 0}}; // [value, time] pairs
    SafeArray* array = SafeArray::Create(VT_R8, bounds);
    for (long n = 0; n < 3; ++n)
        for (long k = 0; k < 2; ++k)
        {
            // The value tells its own indices, and element {k, n} lies at k + 2 * n. For {1, 2}
            // that is position 5, where 21 is expected.
            const double value = n * 10 + k;
            ASSERT_EQ(array->PutElement({k, n}, &value), S_OK);
        }
    void* data = nullptr;
    ASSERT_EQ(array->AccessData(&data), S_OK);
    const double* values = static_cast<const double*>(data);
    EXPECT_EQ(std::vector<double>(values, values + 6), (std::vector<double>{0, 1, 10, 11, 20, 21}));
    EXPECT_EQ(array->UnaccessData(), S_OK);
    EXPECT_EQ(SafeArray::Destroy(array), S_OK);
}

TEST(SafeArray, LockedArraysAreNeitherResizedNorDestroyed)
{
    SafeArray* array = SafeArray::CreateVector(VT_BSTR, 0, 3);
    const std::string names[] = {"C3", "C4", "O1"};
    for (long i = 0; i < 3; ++i)
        ASSERT_EQ(array->PutElement({i}, &names[i]), S_OK);

    void* first = nullptr;
    void* second = nullptr;
    // Each AccessData adds a lock and hands out the same memory, so the two calls need two
    // UnaccessData calls before the array can be resized or destroyed.
    ASSERT_EQ(array->AccessData(&first), S_OK);
    ASSERT_EQ(array->AccessData(&second), S_OK);
    EXPECT_EQ(first, second);
    EXPECT_EQ(static_cast<std::string*>(first)[2], "O1");
    EXPECT_EQ(array->LockCount(), 2);
    // A refused Destroy leaves the array whole, so it can still be used and must be destroyed
    // later.
    EXPECT_EQ(SafeArray::Destroy(array), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(array->Redim({1, 0}), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(array->UnaccessData(), S_OK);
    EXPECT_EQ(SafeArray::Destroy(array), DISP_E_ARRAYISLOCKED); // one access still open
    EXPECT_EQ(array->UnaccessData(), S_OK);
    // The count is back at 0, and one Unlock too many is reported instead of taking it below that.
    EXPECT_EQ(array->Unlock(), E_UNEXPECTED);

    // Taken before the array shrinks, so the copy still has the third text when the original has
    // lost it.
    SafeArray* copy = array->Copy();
    ASSERT_EQ(array->Redim({2, 0}), S_OK); // shrinking keeps the leading elements
    std::string read;
    EXPECT_EQ(array->GetElement({1}, &read), S_OK);
    EXPECT_EQ(read, "C4");
    EXPECT_EQ(array->GetElement({2}, &read), DISP_E_BADINDEX);
    EXPECT_EQ(copy->GetElement({2}, &read), S_OK); // the copy is independent
    EXPECT_EQ(read, "O1");
    EXPECT_EQ(SafeArray::Destroy(array), S_OK);
    EXPECT_EQ(SafeArray::Destroy(copy), S_OK);
}

namespace
{
// Creates an array of plain numbers and checks that it comes out as new: its type, its bounds, every byte 0.
::testing::AssertionResult CreatedAsNew(VARTYPE type, std::span<const SafeArrayBound> bounds, SafeArray** out)
{
    // The result goes to the caller before any check, so that an array that fails one can still be
    // destroyed. It is null only when nothing was created.
    SafeArray* array = SafeArray::Create(type, bounds);
    *out = array;
    if (!array)
        return ::testing::AssertionFailure() << "not created";
    if (array->ElementType() != type || array->DimensionCount() != bounds.size() || array->LockCount() != 0)
        return ::testing::AssertionFailure() << "type, dimensions or locks of an earlier array";
    for (unsigned d = 0; d < bounds.size(); ++d)
    {
        long lower = 0, upper = 0;
        array->GetLBound(d, &lower);
        array->GetUBound(d, &upper);
        // This holds for an empty dimension too: count 0 from lower bound 0 has upper bound -1,
        // and -1 - 0 + 1 is 0.
        if (lower != bounds[d].lowerBound || upper - lower + 1 != static_cast<long>(bounds[d].count))
            return ::testing::AssertionFailure() << "bounds of dimension " << d;
    }
    void* data = nullptr;
    array->AccessData(&data);
    const auto* bytes = static_cast<const unsigned char*>(data);
    const std::size_t size = array->ElementCount() * static_cast<std::size_t>(array->ElementSize());
    const bool zero = std::all_of(bytes, bytes + size, [](unsigned char b) { return b == 0; });
    // The lock has to go before the function returns, or the caller's Destroy would be refused.
    array->UnaccessData();
    return zero ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "elements not zero";
}

// Meant for arrays of plain numbers only. Writing raw bytes over texts or object pointers would
// destroy the elements themselves.
void FillWith(SafeArray* array, unsigned char value)
{
    void* data = nullptr;
    array->AccessData(&data);
    std::memset(data, value, array->ElementCount() * static_cast<std::size_t>(array->ElementSize()));
    array->UnaccessData();
}
} // namespace

TEST(SafeArray, DestroyedArraysOfNumbersAreReusedAsNewAndThePoolStaysBounded)
{
    if (!SafeArray::kRecycles)
        GTEST_SKIP() << "this build frees every destroyed array";
    // Take whatever earlier tests left, so the pool starts empty.
    const SafeArrayBound block[] = {{650, 0}};
    // The pool never keeps more than kRecycledArrays, so creating that many and holding on to them
    // uses up whatever was in it.
    std::vector<SafeArray*> held;
    for (std::size_t i = 0; i < SafeArray::kRecycledArrays; ++i)
        held.push_back(SafeArray::Create(VT_I4, block));
    ASSERT_EQ(SafeArray::RecycledCount(), 0u);

    // Texts and arrays beyond the size limit are freed, never kept.
    SafeArray::Destroy(SafeArray::CreateVector(VT_BSTR, 0, 4));
    // A VT_UI1 element is one byte, so this array is exactly one byte over the limit.
    SafeArray::Destroy(SafeArray::CreateVector(VT_UI1, 0, SafeArray::kRecycledBytes + 1));
    EXPECT_EQ(SafeArray::RecycledCount(), 0u);

    for (SafeArray* array : held)
    {
        // Leaves a pattern in the memory, so an array reused without being cleared would fail the
        // zero check below.
        FillWith(array, 0xA5);
        SafeArray::Destroy(array);
    }
    SafeArray::Destroy(SafeArray::CreateVector(VT_I4, 0, 650)); // one more than the pool holds
    EXPECT_EQ(SafeArray::RecycledCount(), SafeArray::kRecycledArrays);

    // Every shape taken back from the pool is zeroed and has its own bounds, larger ones than before too.
    const SafeArrayBound pairs[] = {{2, 0}, {3, -1}};
    const SafeArrayBound larger[] = {{4000, 1}};
    const SafeArrayBound empty[] = {{0, 0}};
    // The blocks in the pool hold 650 * 4 = 2600 bytes. The rows ask for less, for more (4000 * 4
    // = 16000) and for nothing at all, with other types and numbers of dimensions, so no size or
    // bound of the earlier array can be right by chance.
    const struct
    {
        VARTYPE type;
        std::span<const SafeArrayBound> bounds;
    } cases[] = {{VT_I4, block}, {VT_R8, pairs}, {VT_R4, larger}, {VT_UI1, empty}, {VT_I2, block}};
    for (const auto& c : cases)
    {
        SafeArray* array = nullptr;
        EXPECT_TRUE(CreatedAsNew(c.type, c.bounds, &array)) << "type " << c.type;
        if (array)
        {
            // A second pattern, as the next row may be given this very memory.
            FillWith(array, 0x5A);
            SafeArray::Destroy(array);
        }
    }
    EXPECT_LE(SafeArray::RecycledCount(), SafeArray::kRecycledArrays);
}

TEST(SafeArray, ArraysCreatedOnOneThreadAndDestroyedOnAnotherStayIntact)
{
    // A driver's thread hands block arrays over; the data thread reads and destroys them, while it makes
    // small arrays of its own.
    constexpr int kBlocks = 3000;
    const SafeArrayBound block[] = {{650, 0}};
    std::mutex lock;
    std::condition_variable ready;
    std::deque<SafeArray*> handed;
    // Both threads raise this one, so it is atomic. The counts of received and torn blocks belong
    // to the test's thread alone.
    std::atomic<int> notNew{0};
    std::thread driver(
        [&]
        {
            for (int n = 0; n < kBlocks; ++n)
            {
                SafeArray* array = nullptr;
                if (!CreatedAsNew(VT_I4, block, &array))
                    ++notNew;
                if (!array)
                    continue;
                void* data = nullptr;
                array->AccessData(&data);
                // Every word of block n holds n, which lets the other thread tell both a mixed
                // block and one out of turn.
                std::fill_n(static_cast<std::int32_t*>(data), 650, n);
                array->UnaccessData();
                // The array is unlocked before it is queued, since the other thread will destroy
                // it. Once it is in the queue this thread must not touch it again.
                std::lock_guard guard(lock);
                handed.push_back(array);
                ready.notify_one();
            }
        });
    int received = 0, torn = 0;
    for (int n = 0; n < kBlocks; ++n)
    {
        SafeArray* array = nullptr;
        {
            std::unique_lock guard(lock);
            // The condition is tested under the lock, so neither a wake-up without cause nor a
            // block queued before the wait began does any harm.
            ready.wait(guard, [&] { return !handed.empty(); });
            array = handed.front();
            handed.pop_front();
        }
        void* data = nullptr;
        array->AccessData(&data);
        const auto* words = static_cast<const std::int32_t*>(data);
        // With one producer and a first-in, first-out queue, block n arrives in round n. A block
        // is intact when its 650 words agree and equal n. Any other content would mean that its
        // memory was reused while still in use.
        torn +=
            std::all_of(words, words + 650, [&](std::int32_t w) { return w == words[0]; }) && words[0] == n
                ? 0
                : 1;
        array->UnaccessData();
        // Frees the block on a thread that did not create it, while the driver goes on creating
        // blocks of the same shape.
        SafeArray::Destroy(array);
        ++received;
        SafeArray* own = nullptr;
        const SafeArrayBound pair[] = {{2, 0}, {1, 0}};
        if (!CreatedAsNew(VT_R8, pair, &own))
            ++notNew;
        // Dirties the small array before it goes back, so that either thread's next CreatedAsNew
        // would notice leftovers.
        FillWith(own, 0xFF);
        SafeArray::Destroy(own);
    }
    driver.join();
    EXPECT_EQ(received, kBlocks);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(notNew.load(), 0);
}
