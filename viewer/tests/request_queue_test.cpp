/*
 * Writes queues as short strings, one letter a request, and compares what comes out in the same
 * notation. Make turns a letter into a request and Name turns it back, so a table row shows
 * merging and order at a glance.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/model/request_queue.h"

namespace {

using namespace tovra::viewer;

// R reload, P poll, a letter a change (its guid names it), . Quit.
Request Make(char c) {
  Request r;
  if (c == 'R') r.kind = RequestKind::Reload;
  else if (c == 'P') r.kind = RequestKind::Poll;
  else {
    r.kind = RequestKind::RemoveSelectiveItem;
    r.guid = std::string(1, c);
  }
  return r;
}

char Name(const Request& r) {
  if (r.kind == RequestKind::Reload) return 'R';
  if (r.kind == RequestKind::Poll) return 'P';
  if (r.kind == RequestKind::Quit) return '.';
  return r.guid[0];
}

std::string Drain(RequestQueue& q) {
  std::string out;
  Request r;
  // Done follows every request taken, before the next TryTake.
  while (q.TryTake(r)) {
    out += Name(r);
    q.Done();
  }
  return out;
}

struct QueueCase {
  const char* queued;
  const char* done;
};

TEST(RequestQueue, LoadsMergeAndChangesKeepTheirOrder) {
  // Loads merge across changes into the later place, and a reload wins over a poll: "RaP" gives
  // "aR". A load with changes on both sides keeps its place, as in "aPb".
  const QueueCase cases[] = {
      {"PPR", "R"},
      {"PRP", "R"},
      {"PP", "P"},
      {"R", "R"},
      {"abc", "abc"},
      {"PaP", "aP"},
      {"RaP", "aR"},
      {"PaRbP", "abR"},
      {"aPb", "aPb"},
      {"aPPb", "aPb"},
  };
  for (const QueueCase& c : cases) {
    RequestQueue q;
    for (const char* p = c.queued; *p; ++p) ASSERT_TRUE(q.Push(Make(*p)));
    EXPECT_EQ(Drain(q), c.done) << c.queued;
  }
}

TEST(RequestQueue, ClosedHandsOutChangesThenQuit) {
  RequestQueue q;
  for (char c : std::string("RaPb")) q.Push(Make(c));
  q.Close();
  EXPECT_FALSE(q.Push(Make('c')));
  std::string out;
  // Close drops the pending loads R and P, hands out a and b, then Quit, which ends the loop
  // without a Done.
  for (;;) {
    const Request r = q.Take();
    out += Name(r);
    if (r.kind == RequestKind::Quit) break;
    q.Done();
  }
  EXPECT_EQ(out, "ab.");
}

}  // namespace
