// The receive log of the viewer's Xvfb run: the tables made as the station
// makes them, with one complete transmission of two files and two selective
// items, in $TOVRA_HOME.
#include <cstdio>

#include "receive_db/receive_database.h"

int main() {
  tovra::ReceiveDatabase database;
  tovra::DbConnection* db = database.Get();
  if (!db) {
    std::fprintf(stderr, "xvfb_seed: the receive database cannot be opened\n");
    return 1;
  }
  const char* rows[] = {
      "INSERT INTO Transmissions (TransID, Status, Name, MainFilePath, TxStart, RxStart, RxStop) VALUES "
      "(7, 2, 'News', '/recv/news/a.txt', '2026-12-01 10:00:00', '2026-12-01 10:00:10', '2026-12-01 10:00:20')",
      "INSERT INTO ReceivedFiles (TransID, Status, FilePath, VirtualPath, RxStart, RxStop) VALUES "
      "(7, 2, '/recv/news/a.txt', 'news\\a.txt', '2026-12-01 10:00:10', '2026-12-01 10:00:15')",
      "INSERT INTO ReceivedFiles (TransID, Status, FilePath, VirtualPath, RxStart, RxStop) VALUES "
      "(7, 2, '/recv/news/b.txt', 'news\\b.txt', '2026-12-01 10:00:15', '2026-12-01 10:00:20')",
      "INSERT INTO SelectiveReception (GUID, Name, Comment, Type, Size, Destination, Ignore, RecvCount) VALUES "
      "('{1}', 'Weather\\today.dat', 'The weather', 0, '12 KB', '/recv/weather', 0, 0)",
      "INSERT INTO SelectiveReception (GUID, Name, Comment, Type, Size, Destination, Ignore, RecvCount) VALUES "
      "('{2}', 'sport.dat', 'Results', 0, '3 KB', '/recv', 1, 0)",
  };
  for (const char* sql : rows) {
    if (!db->Execute(sql)) {
      std::fprintf(stderr, "xvfb_seed: %s\n", db->ErrorText().c_str());
      return 1;
    }
  }
  return 0;
}
