#include "recording/SafeArrayHolder.h"

#include "platform/com/ComObject.h"
#include "platform/com/SafeArray.h"

#include <gtest/gtest.h>

namespace
{
class IToken : public IUnknown
{
public:
    static constexpr IID kIid = MakeGuid("{511D1E19-6935-4CCE-9367-F4723B4DFD02}");
};

// Counts its own destruction; an array holding its only reference destroys it with the array.
class Token final : public ComObject<IToken>
{
public:
    explicit Token(int* destroyed) : m_destroyed(destroyed) {}
    ~Token() override { ++*m_destroyed; }

private:
    int* m_destroyed;
};

// A one-element array whose destruction shows as one more count in `destroyed`.
SafeArray* CountedArray(int* destroyed)
{
    SafeArray* array = SafeArray::CreateVector(VT_UNKNOWN, 0, 1);
    const ComPtr<Token> token = MakeComObject<Token>(destroyed);
    IUnknown* element = token.Get();
    EXPECT_EQ(array->PutElement({0}, &element), S_OK);
    return array;
}

TEST(SafeArrayHolder, NestedAccessLocksOnceAndUnlocksAtTheLastEnd)
{
    int destroyed = 0;
    SafeArray* array = CountedArray(&destroyed);
    {
        CSafeArrayHolder holder;
        holder.SetArray(array);
        void* first = holder.AccessData();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(holder.AccessData(), first);
        EXPECT_EQ(array->LockCount(), 1);
        holder.UnaccessData();
        EXPECT_EQ(array->LockCount(), 1);
        holder.UnaccessData();
        EXPECT_EQ(array->LockCount(), 0);
        // An unmatched end neither unlocks nor spoils the next access.
        holder.UnaccessData();
        EXPECT_EQ(holder.AccessData(), first);
        EXPECT_EQ(array->LockCount(), 1);
    }
    // The borrowed array was unlocked by the holder's end and not destroyed.
    EXPECT_EQ(array->LockCount(), 0);
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(SafeArray::Destroy(array), S_OK);
    EXPECT_EQ(destroyed, 1);
}

TEST(SafeArrayHolder, OwnedArrayIsUnlockedThenDestroyedOnce)
{
    int destroyed = 0;
    {
        CSafeArrayHolder holder(CountedArray(&destroyed));
        EXPECT_FALSE(holder.IsBorrowed());
        ASSERT_NE(holder.AccessData(), nullptr);
        ASSERT_NE(holder.AccessData(), nullptr);
    }
    EXPECT_EQ(destroyed, 1);

    // Replacing an owned array destroys the old one; the new one is destroyed at the end.
    destroyed = 0;
    {
        CSafeArrayHolder holder(CountedArray(&destroyed));
        holder.AccessData();
        holder.SetArray(CountedArray(&destroyed));
        EXPECT_EQ(destroyed, 1);
    }
    EXPECT_EQ(destroyed, 2);
}

TEST(SafeArrayHolder, BorrowedArraysSurviveReplacementAndEmptyHolderGivesNoData)
{
    int destroyed = 0;
    SafeArray* first = CountedArray(&destroyed);
    SafeArray* second = CountedArray(&destroyed);
    {
        CSafeArrayHolder holder;
        EXPECT_TRUE(holder.IsBorrowed());
        EXPECT_EQ(holder.AccessData(), nullptr);
        holder.UnaccessData();
        holder.SetArray(first);
        holder.AccessData();
        holder.SetArray(second);
        EXPECT_EQ(first->LockCount(), 0);
        EXPECT_NE(holder.AccessData(), nullptr);
        EXPECT_EQ(second->LockCount(), 1);
    }
    EXPECT_EQ(destroyed, 0);
    EXPECT_EQ(second->LockCount(), 0);
    SafeArray::Destroy(first);
    SafeArray::Destroy(second);
    EXPECT_EQ(destroyed, 2);

    // An array without elements may give null data; its access is still ended.
    SafeArray* empty = SafeArray::CreateVector(VT_I4, 0, 0);
    {
        CSafeArrayHolder holder;
        holder.SetArray(empty);
        holder.AccessData();
        EXPECT_EQ(empty->LockCount(), 1);
    }
    EXPECT_EQ(empty->LockCount(), 0);
    EXPECT_EQ(SafeArray::Destroy(empty), S_OK);
}
} // namespace
