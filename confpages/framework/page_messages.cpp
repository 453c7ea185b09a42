/*
 * Gives the default answers to page messages and converts between message numbers and names. Both
 * conversions search one table, so they stay each other's inverse.
 */
#include "confpages/framework/page_messages.h"

#include <cstring>

namespace tovra {
namespace {

struct Named {
  UINT number;
  const char* name;
};

// A number or name must appear here once only: the searches stop at the first match.
constexpr Named kNames[] = {
    {WM_CONFPAGE_MODIFIED, "MODIFIED"},     {WM_CONFPAGE_UNMODIFIED, "UNMODIFIED"},
    {WM_CONFPAGE_QUERYGLOBALNAMES, "QUERYGLOBALNAMES"},
    {WM_CONFPAGE_APPLY, "APPLY"},           {WM_CONFPAGE_HOSTQUERY1, "HOSTQUERY1"},
    {WM_CONFPAGE_HOSTQUERY2, "HOSTQUERY2"}, {WM_CONFPAGE_HELP, "HELP"},
    {WM_CONFPAGE_HASHELP, "HASHELP"},       {WM_CONFPAGE_REFRESH, "REFRESH"},
};

}  // namespace

LRESULT BasePageAnswer(UINT message) {
  switch (message) {
    case WM_CONFPAGE_APPLY:
    case WM_CONFPAGE_HOSTQUERY1:
    case WM_CONFPAGE_HOSTQUERY2:
      return 1;
    // HELP and HASHELP end here, so a page without help answers 0 without a handler.
    default:
      return 0;
  }
}

const char* PageMessageName(UINT message) {
  for (const Named& n : kNames) {
    if (n.number == message) return n.name;
  }
  return nullptr;
}

// The comparison is exact and case-sensitive, and name must not be null.
UINT PageMessageNumber(const char* name) {
  for (const Named& n : kNames) {
    if (std::strcmp(n.name, name) == 0) return n.number;
  }
  return 0;
}

}  // namespace tovra
