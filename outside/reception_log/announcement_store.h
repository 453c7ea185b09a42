// AnnouncementStore: the announcement texts component over "TovraReceive"
// (interface in component/announcement_store.h). Ids are kept in their
// lower-case text form.
#pragma once

#include "component/announcement_store.h"
#include "receive_db/receive_database.h"
#include "plugin/module.h"

namespace tovra {

class AnnouncementStore final : public Component<AnnouncementStore, IAnnouncementStore> {
 public:
  int GetAnnouncementText(const zqID& guid, char** text, int* length) override;
  void FreeText(char* text) override;
  int StoreAnnouncementText(const zqID& guid, const char* text) override;

 private:
  ReceiveDatabase database_;
};

}  // namespace tovra
