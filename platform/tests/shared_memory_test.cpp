/*
 * Drives SharedMemory from both sides of a name: one object creates it, others open it read-only,
 * and ShmMode asks the system directly what stands under it. The names that should work are fresh
 * for each test, so what is found there comes from the test's own calls. The tests follow sharing,
 * replacement and refusal in turn.
 */
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/shared_memory.h"
#include "platform/tests/shm_names.h"

namespace {

using tovra::SharedMemory;

std::string UniqueName() { return tovra::test::UniqueShmName("TovraTest"); }
bool NameExists(const std::string& name) { return tovra::test::ShmMode(name) >= 0; }

TEST(SharedMemory, ReadersSeeTheCreatorsBytesWithTheModeAsked) {
  const std::string name = UniqueName();
  // This mask would cut 0644 to 0600, so the mode check below holds only if Create gives the full
  // bits despite it. The mask is process-wide and goes back before an assertion can leave the
  // test.
  const mode_t old_mask = umask(077);
  auto memory = SharedMemory::Create(name, 8192, 0644);
  umask(old_mask);
  ASSERT_TRUE(memory) << std::strerror(errno);
  ASSERT_EQ(memory->size(), 8192u);
  EXPECT_EQ(memory->data()[0], 0);
  EXPECT_EQ(memory->data()[8191], 0);

  EXPECT_EQ(tovra::test::ShmMode(name), 0644);

  std::memcpy(memory->data() + 4000, "figures", 7);
  auto view = SharedMemory::OpenReadOnly(name);
  ASSERT_TRUE(view);
  ASSERT_EQ(view->size(), 8192u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(view->data()) + 4000, 7), "figures");
  // Written after the view was opened, so it shows there only if both map the same memory.
  memory->data()[4000] = 'F';
  EXPECT_EQ(view->data()[4000], 'F');

  // The name goes with the creator; the reader's view stays.
  memory.reset();
  EXPECT_FALSE(NameExists(name));
  EXPECT_EQ(view->data()[4000], 'F');
  EXPECT_FALSE(SharedMemory::OpenReadOnly(name));
}

TEST(SharedMemory, ALeftoverOfOursIsReplacedAndKeepsTheNewName) {
  const std::string name = UniqueName();
  auto first = SharedMemory::Create(name, 4096, 0644);
  ASSERT_TRUE(first);
  first->data()[0] = 7;
  auto second = SharedMemory::Create(name, 16384, 0644);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->data()[0], 0);

  // The first one's end must not take the name from the second.
  first.reset();
  auto view = SharedMemory::OpenReadOnly(name);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->size(), 16384u);
  second.reset();
  EXPECT_FALSE(NameExists(name));
}

TEST(SharedMemory, RefusesNamesThatAreNotOnePlainName) {
  for (const std::string& name : std::vector<std::string>{"", "a/b", "/lead", ".", "..", std::string(251, 'n')}) {
    // Cleared so that an EINVAL from the name before cannot pass for this one's.
    errno = 0;
    EXPECT_FALSE(SharedMemory::Create(name, 4096, 0644)) << name;
    EXPECT_EQ(errno, EINVAL) << name;
    EXPECT_FALSE(SharedMemory::OpenReadOnly(name)) << name;
  }
  errno = 0;
  EXPECT_FALSE(SharedMemory::Create(UniqueName(), 0, 0644));
  EXPECT_EQ(errno, EINVAL);
}

}  // namespace
