/*
 * Stores texts under announcement ids through the component's interface, reads them back, and
 * counts rows with SQL beside it. The fixture gets the store from the Repository once the base
 * fixture has set up the database, and releases it before the base tears down. Get makes the reads
 * and returns each text it received through FreeText.
 */
#include <gtest/gtest.h>

#include <string>

#include "component/announcement_store.h"
#include "component/repository.h"
#include "receive_db/tests/receive_backend.h"

namespace {

using namespace tovra;

class AnnouncementStoreTest : public test::ReceiveDatabaseTest {
 protected:
  void SetUp() override {
    ReceiveDatabaseTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    void* out = nullptr;
    ASSERT_EQ(Repository::CreateInstance(CLSID_AnnouncementStore, nullptr, IAnnouncementStore::IID, &out), REP_OK);
    store_ = static_cast<IAnnouncementStore*>(out);
  }
  void TearDown() override {
    if (store_) store_->Release();
    ReceiveDatabaseTest::TearDown();
  }

  // The stored text, or "<none>" when the store answers -1.
  std::string Get(const zqID& id) {
    // Starts non-null, so a failed lookup that leaves the pointer alone is caught by the null
    // check below.
    char* text = &marker_;
    int length = -1;
    if (store_->GetAnnouncementText(id, &text, &length) != 0) {
      EXPECT_EQ(text, nullptr);
      return "<none>";
    }
    std::string copy(text);
    EXPECT_EQ(length, static_cast<int>(copy.size()));
    store_->FreeText(text);
    return copy;
  }

  IAnnouncementStore* store_ = nullptr;
  char marker_ = 0;
  const zqID a_ = {0xA0000001, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  const zqID b_ = {0xB0000001, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
};

TEST_F(AnnouncementStoreTest, KeepsOneTextPerAnnouncement) {
  EXPECT_EQ(Get(a_), "<none>");
  ASSERT_EQ(store_->StoreAnnouncementText(a_, "first 'text'"), 0);
  ASSERT_EQ(store_->StoreAnnouncementText(b_, ""), 0);
  EXPECT_EQ(Get(a_), "first 'text'");
  EXPECT_EQ(Get(b_), "");
  ASSERT_EQ(store_->StoreAnnouncementText(a_, "replaced"), 0);
  EXPECT_EQ(Get(a_), "replaced");
  // Three stores under two ids: the second one for a_ replaced its text.
  EXPECT_EQ(test::ReceiveSqlInt("SELECT COUNT(*) FROM Announcements"), 2);
}

TEST_F(AnnouncementStoreTest, LongTextsComeBackWholeUpToTheBound) {
  std::string longest(kMaxAnnouncementText, 'x');
  // Changing a letter at intervals lets the comparison catch pieces that come back in the wrong
  // order.
  for (std::size_t i = 0; i < longest.size(); i += 4093) longest[i] = static_cast<char>('a' + i % 26);
  ASSERT_EQ(store_->StoreAnnouncementText(a_, longest.c_str()), 0);
  EXPECT_EQ(Get(a_), longest);
  longest += 'y';
  // One character past the bound is refused whole, not cut: b_ still has no text.
  EXPECT_EQ(store_->StoreAnnouncementText(b_, longest.c_str()), -1);
  EXPECT_EQ(Get(b_), "<none>");
  EXPECT_EQ(store_->StoreAnnouncementText(b_, nullptr), -1);
  store_->FreeText(nullptr);
}

}  // namespace
