// The predefined variables of a reception script, built from the
// transmission-information tree, in this order:
//
//   $MainFilePath      string  TI_MainFilePath, else ""            always
//   $AutoScript        string  TI_AutoScriptPath                   when there is one
//   $Filter            int     CL_Filter of the root's TI_Codes    when there and not 0
//   $UserCode          int     CL_UserCode                         when there
//   $SystemCode        int     CL_SystemCode                       when there
//   $UserString        string  entry 1000 of TI_UserData, its NUL  when there with a NUL
//                              dropped                             at its end
//   $TransmissionInfo  map     the transmission's key and status   always
//   $FilePaths         array   TI_ExtractedFiles, newest first     always
//   $RecvFileInfo      array   a map per file, at the file's id    always
//
// Ints are 64-bit: 32-bit fields widen without sign, status words with
// theirs. Times are FILETIMEs; the times a sender gives in seconds since
// 1970 ("TxStart", "ModificationTime") are turned into FILETIMEs.
#pragma once

#include "component/transmission_info.h"
#include "script/engine/engine_interfaces.h"

#include <cstdint>

namespace tovra {

// The user-data entry that holds the user string.
inline constexpr std::uint16_t UD_UserString = 1000;

// Builds the list into *list (appended to what is there): 0, or -1 when the
// tree has no TI_TransmissionKey or no TI_TransmissionStatus (the list is
// then partly built and its owner frees it).
int BuildReceiveVariables(ITransmissionInfo* info, ScriptVariable** list);
// Frees every node of a list.
void FreeReceiveVariables(ScriptVariable* list);

}  // namespace tovra
