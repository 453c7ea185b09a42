// The AnnouncementStore component: the texts of announcements, by their
// 16-byte id, in the "TovraReceive" database (table Announcements). Scripts
// read them through the service's GetAnnouncementText.
//
// Texts are bounded (kMaxAnnouncementText bytes); each object holds its own
// database connection and serves one thread at a time.
#pragma once

#include <cstddef>

#include "component/support.h"

namespace tovra {

inline constexpr std::size_t kMaxAnnouncementText = 1 << 20;

class IAnnouncementStore : public ISupport {
 public:
  static constexpr zqID IID = {0xCA519800, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};

  // Slot 3: 0 with a new NUL-terminated text in *text and its length
  // (without the NUL) in *length, to be given back with FreeText; -1 with
  // *text null when the announcement is unknown or the database fails.
  virtual int GetAnnouncementText(const zqID& guid, char** text, int* length) = 0;
  // Slot 4: gives back a text of GetAnnouncementText; null is ignored.
  virtual void FreeText(char* text) = 0;
  // Slot 5: keeps the text of an announcement, replacing an earlier one; -1
  // for a null or too long text or a database failure.
  virtual int StoreAnnouncementText(const zqID& guid, const char* text) = 0;

 protected:
  ~IAnnouncementStore() = default;
};

inline constexpr zqID CLSID_AnnouncementStore = {
    0x972D0980, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};

}  // namespace tovra
