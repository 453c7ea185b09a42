/*
 * Reads and writes announcement texts in the Announcements table, keyed by the announcement's id.
 * Both directions put the id through the same text conversion, so a text stored under an id is
 * found again under that id. A text read goes out as an allocated copy that the caller owns until
 * it hands it to FreeText.
 */
#include "outside/reception_log/announcement_store.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace tovra {
namespace {

std::string IdText(const zqID& guid) {
  char text[kzqIDTextSize];
  zqIDToTextBuffer(guid, text, sizeof text);
  return text;
}

}  // namespace

int AnnouncementStore::GetAnnouncementText(const zqID& guid, char** text, int* length) {
  if (!text) return -1;
  *text = nullptr;
  DbConnection* db = database_.Get();
  if (!db) return -1;
  DbStatement st = db->Prepare("SELECT AnnouncementText FROM Announcements WHERE GUID = ?");
  st.BindText(1, IdText(guid));
  std::string found;
  if (!st.Execute() || st.Fetch() != DbFetch::Row || !st.GetText(1, found, kMaxAnnouncementText)) return -1;
  // Allocated with malloc because FreeText ends in free. The extra byte takes the terminator,
  // which *length does not count: "abc" takes 4 bytes and reports 3.
  char* copy = static_cast<char*>(std::malloc(found.size() + 1));
  if (!copy) return -1;
  std::memcpy(copy, found.c_str(), found.size() + 1);
  *text = copy;
  if (length) *length = static_cast<int>(found.size());
  return 0;
}

void AnnouncementStore::FreeText(char* text) { std::free(text); }

int AnnouncementStore::StoreAnnouncementText(const zqID& guid, const char* text) {
  if (!text || std::strlen(text) > kMaxAnnouncementText) return -1;
  DbConnection* db = database_.Get();
  if (!db) return -1;
  const std::string id = IdText(guid);
  DbStatement update = db->Prepare("UPDATE Announcements SET AnnouncementText = ? WHERE GUID = ?");
  DbStatement insert = db->Prepare("INSERT INTO Announcements (AnnouncementText, GUID) VALUES (?, ?)");
  // One binding serves both statements because the INSERT names its columns in the order of the
  // UPDATE's parameters, text first and id second. Reordering either SQL text would swap the
  // values.
  for (DbStatement* st : {&update, &insert}) {
    st->BindText(1, text);
    st->BindText(2, id);
  }
  return UpdateOrInsert(update, insert) ? 0 : -1;
}

}  // namespace tovra
