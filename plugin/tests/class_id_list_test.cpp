/*
 * Runs ClassIdList and the two registry readers against values in the test registry. Tests store
 * values through the fixture's open key_, which permits wrong types and malformed bytes, or
 * through ClassIdList::Write, and then read them back by path. Tables of cases drive the lookups
 * and the readers, with outputs filled beforehand so that an untouched result can be told from a
 * written one. The remaining tests cover caching, deletion and lookups from several threads on one
 * list.
 */
#include "plugin/class_id_list.h"

#include "plugin/registry_read.h"
#include "test_support/station_test.h"

#include <thread>

using namespace tovra;

namespace {

constexpr const char* kList = "Software\\Test\\List";
constexpr zqID kFileReceiver = {0x6A0E4F30, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};
constexpr zqID kOther = {0x7F5D8A90, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};
constexpr zqID kZero = {};

class ClassIdListTest : public tovra::test::StationTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(key_.Create(HKEY_LOCAL_MACHINE, kList), ERROR_SUCCESS);
  }
  RegKey key_;
};

// found stands for two results at once: Lookup returns 0 and gives kFileReceiver, or it returns -1
// and gives the all-zero id.
struct LookupCase {
  int id;
  DWORD type;
  std::string data;  // stored bytes; empty: no value
  bool found;
};

TEST_F(ClassIdListTest, LookupReadsOnlyWholeClassIdTexts) {
  const std::string lower = "{6a0e4f30-c78d-11d2-978d-4e21b7c05d93}";
  const std::string upper = "{6A0E4F30-C78D-11D2-978D-4E21B7C05D93}";
  // A whole class id text takes 38 characters and a NUL, 39 bytes; case 6 stores 40.
  const LookupCase cases[] = {
      {1, REG_SZ, lower + '\0', true},
      {2, REG_SZ, upper + '\0', true},
      {3, REG_DWORD, std::string("\x02\0\0\0", 4), false},
      {4, REG_SZ, std::string("{6a0e4f30-c78d-11d2-978d-4e21b7c05d}") + '\0', false},  // last field short
      {5, REG_SZ, "", false},                                                          // missing
      {6, REG_SZ, lower + "0" + '\0', false},                                          // too long for the buffer
      {7, REG_EXPAND_SZ, lower + '\0', false},
      {-8, REG_SZ, lower + '\0', true},
  };
  for (const LookupCase& c : cases) {
    if (!c.data.empty()) {
      // The value name is the id in decimal with its sign, so the last case is stored under "-8".
      ASSERT_EQ(key_.SetValue(std::to_string(c.id), c.type, c.data.data(), static_cast<DWORD>(c.data.size())),
                ERROR_SUCCESS);
    }
  }
  ClassIdList list(HKEY_LOCAL_MACHINE, kList);
  for (const LookupCase& c : cases) {
    // No case expects kOther, so a Lookup that left out untouched would fail here; a miss has to
    // zero it.
    zqID out = kOther;
    EXPECT_EQ(list.Lookup(c.id, &out), c.found ? 0 : -1) << c.id;
    EXPECT_EQ(out, c.found ? kFileReceiver : kZero) << c.id;
  }
}

TEST_F(ClassIdListTest, FoundEntriesStayCachedMissingOnesAreLookedUpAgain) {
  ClassIdList list(HKEY_LOCAL_MACHINE, kList);
  list.Write(2, kFileReceiver);
  zqID out;
  ASSERT_EQ(list.Lookup(2, &out), 0);
  // This changes the registry value but not the entry that the Lookup above has cached in the same
  // object.
  list.Write(2, kOther);
  ASSERT_EQ(list.Lookup(2, &out), 0);
  EXPECT_EQ(out, kFileReceiver);  // not seen until the module loads again
  // The cache belongs to the object, so a new list on the same key reads the registry afresh.
  ClassIdList reloaded(HKEY_LOCAL_MACHINE, kList);
  ASSERT_EQ(reloaded.Lookup(2, &out), 0);
  EXPECT_EQ(out, kOther);

  // If this miss were remembered, the Lookup after the Write below would still answer -1.
  EXPECT_EQ(list.Lookup(5, &out), -1);
  list.Write(5, kOther);
  ASSERT_EQ(list.Lookup(5, &out), 0);
  EXPECT_EQ(out, kOther);
}

TEST_F(ClassIdListTest, WriteAndDelete) {
  ClassIdList list(HKEY_LOCAL_MACHINE, "Software\\Test\\Fresh");
  EXPECT_EQ(list.Write(100, kFileReceiver), 0);
  RegKey key;
  ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, "Software\\Test\\Fresh"), ERROR_SUCCESS);
  DWORD type = 0, size = 0;
  // A null data pointer asks for the type and size alone; the 39 bytes expected below are the 38
  // characters of the text and its NUL.
  ASSERT_EQ(key.QueryValue("100", &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 39u);
  EXPECT_EQ(list.Delete(100), 0);
  EXPECT_EQ(list.Delete(100), -1);

  // A key that cannot be made: the write is silent, the delete fails.
  ClassIdList bad(HKEY_LOCAL_MACHINE, "Software\\\\Bad");
  // A 0 from Write is therefore no proof that the value was stored.
  EXPECT_EQ(bad.Write(1, kFileReceiver), 0);
  EXPECT_EQ(bad.Delete(1), -1);
}

TEST_F(ClassIdListTest, ConcurrentLookups) {
  // All threads share this one list, so finds that fill the cache run beside lookups that miss. Id
  // 3 is never written and has to keep missing throughout.
  ClassIdList list(HKEY_LOCAL_MACHINE, kList);
  list.Write(1, kFileReceiver);
  list.Write(2, kOther);
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        zqID out;
        // Even i asks for id 1 and expects kFileReceiver; odd i asks for id 2 and expects kOther.
        if (list.Lookup(1 + i % 2, &out) != 0 || out != (i % 2 ? kOther : kFileReceiver)) ++wrong;
        if (list.Lookup(3, &out) != -1 || out != kZero) ++wrong;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

struct StringCase {
  const char* what;
  DWORD type;
  std::string data;
  int size;
  bool ok;
  std::string got;
};

TEST_F(ClassIdListTest, ReadRegistryStringRules) {
  // The explicit length 4 keeps the NUL as a stored byte, while a plain "abc" stores three bytes
  // without one. The size column is what the reader is told, not the real size of buf.
  const StringCase cases[] = {
      {"fits", REG_SZ, std::string("abc\0", 4), 8, true, "abc"},
      {"fits exactly", REG_SZ, std::string("abc\0", 4), 4, true, "abc"},
      {"one byte short", REG_SZ, std::string("abc\0", 4), 3, false, ""},
      {"no NUL, room for one", REG_SZ, "abc", 4, true, "abc"},
      {"no NUL, no room", REG_SZ, "abc", 3, false, ""},
      {"expandable", REG_EXPAND_SZ, std::string("abc\0", 4), 8, false, ""},
      {"binary", REG_BINARY, "abc", 8, false, ""},
  };
  for (const StringCase& c : cases) {
    ASSERT_EQ(key_.SetValue("V", c.type, c.data.data(), static_cast<DWORD>(c.data.size())), ERROR_SUCCESS);
    char buf[16];
    // A refused read must leave this fill in place, which the check of the first byte below relies
    // on.
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, kList, "V", buf, c.size), c.ok) << c.what;
    if (c.ok) {
      EXPECT_STREQ(buf, c.got.c_str()) << c.what;
    } else {
      EXPECT_EQ(buf[0], '#') << c.what;
    }
  }
  char buf[8];
  EXPECT_FALSE(ReadRegistryString(HKEY_LOCAL_MACHINE, kList, "Missing", buf, sizeof buf));
  EXPECT_FALSE(ReadRegistryString(HKEY_LOCAL_MACHINE, "Software\\NoKey", "V", buf, sizeof buf));
}

TEST_F(ClassIdListTest, ReadRegistryDwordRules) {
  // The bytes ff ff ff 7f are little-endian and read as 0x7fffffff. The text "123" with its NUL is
  // also four bytes long, so its type alone rules it out.
  const struct {
    const char* what;
    DWORD type;
    std::string data;
    bool ok;
  } cases[] = {
      {"dword", REG_DWORD, std::string("\xff\xff\xff\x7f", 4), true},
      {"eight bytes", REG_DWORD, std::string(8, '\1'), false},
      {"two bytes", REG_DWORD, std::string(2, '\1'), false},
      {"string", REG_SZ, std::string("123", 4), false},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(key_.SetValue("D", c.type, c.data.data(), static_cast<DWORD>(c.data.size())), ERROR_SUCCESS);
    // No case stores -5, so finding it afterwards shows that a failed read wrote nothing.
    int out = -5;
    EXPECT_EQ(ReadRegistryDword(HKEY_LOCAL_MACHINE, kList, "D", &out), c.ok) << c.what;
    EXPECT_EQ(out, c.ok ? 0x7fffffff : -5) << c.what;
  }
}

}  // namespace
