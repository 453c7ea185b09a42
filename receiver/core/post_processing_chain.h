// The post-processing chain: runs the steps that a transmission's tree asks
// for, found by step id in RSPPCID, and then the closing steps of RSLPPCID
// in position order. The record TI_Claimed at the root stops it: once a step
// has set it, no further step of any list runs.
//
// Step lists come from the sender: a list is run only when it is well formed
// (count, entry table and data fill it exactly, with some data), else the
// chain ends with -1. Unknown ids and steps that cannot be created are
// skipped with their data; step results are not looked at.
#pragma once

#include "component/post_processor.h"
#include "component/transmission_info.h"

#include <cstdint>

namespace tovra {

class ClassIdList;

// The lists the chain finds its steps in; the module's RSPPCID and RSLPPCID
// unless told otherwise.
struct ChainLists {
  ClassIdList& steps;    // by step id
  ClassIdList& closing;  // by position 0, 1, 2, ...
};
ChainLists ModuleChainLists();

// Every file's step list in file order (the children 0 .. file count - 1 of
// TI_FileList), the transmission's own list, then the closing steps. The
// derived transmission status is written into TI_TransmissionStatus after
// the files' lists and again after the transmission's list. 0, or -1 for a
// malformed list or a tree without its status record and file list.
int RunPostProcessors(ITransmissionInfo* info);
int RunPostProcessors(ITransmissionInfo* info, const ChainLists& lists);

// One step list for the file node (null: transmission-wide). 0, also for an
// empty list; -1 when malformed.
int RunStepList(const void* list, std::int32_t length, ITransmissionInfo* info, TINode file);
int RunStepList(const void* list, std::int32_t length, ITransmissionInfo* info, TINode file,
                const ChainLists& lists);

// The transmission status derived from the file records under file_list: the
// lowest status word; RS_None at or below 0, RS_Complete above 5 or without
// files. A record too short for its status word counts as RS_None.
ReceptionStatus MinFileStatus(ITransmissionInfo* info, TINode file_list);

}  // namespace tovra
