// Declaration texts of the built-in functions, in table order. A body is
// filled into its row when its function is built; until then the row answers
// no value.
#include "script/builtins/builtin_tables.h"

#include "script/builtins/context_builtins.h"
#include "script/builtins/file_builtins.h"
#include "script/builtins/system_builtins.h"
#include "script/builtins/collection_builtins.h"
#include "script/builtins/string_builtins.h"
#include "script/builtins/time_builtins.h"

namespace tovra {
namespace {

// A row's position is its function's index, and the numbers at the line ends are reading aids that
// nothing checks. A row too many or too few does not compile, because BuiltinFunction has no
// default constructor, but two swapped rows do compile. The text and the body's argument check
// must change together: SortArray declares a default for Flags, yet its body accepts exactly two
// arguments, so the default has to be filled in before Call. constinit makes the compiler reject a
// row that needs code at startup, so the table is complete before dynamic initializers run.
constinit BuiltinFunction plain_table[kBuiltinCount] = {
    {"int StringLength( string Str )", builtin::StringLength},  // 0
    {"string LeftString( string Str, int nCount)", builtin::LeftString},  // 1
    {"string RightString( string Str, int nCount)", builtin::RightString},  // 2
    {"string MidString( string Str, int nFirst, int nCount = -1 /*To End*/)", builtin::MidString},  // 3
    {"int StringPatternMatch( string strString, string strPattern)", builtin::StringPatternMatch},  // 4
    {"int StringPatternMatchNoCase( string strString, string strPattern)", builtin::StringPatternMatchNoCase},  // 5
    {"int StringToInt( string Str )", builtin::StringToInt},  // 6
    {"string IntToString( int i, int base=10 /* 2 to 36 */)", builtin::IntToString},  // 7
    {"array of string SplitString( string Str, string strDelimiter )", builtin::SplitString},  // 8
    {"string UpperCase( string Str )", builtin::UpperCase},  // 9
    {"string LowerCase( string Str )", builtin::LowerCase},  // 10
    {"string TrimLeft( string Str )", builtin::TrimLeft},  // 11
    {"string TrimRight( string Str )", builtin::TrimRight},  // 12
    {"string TrimQuotes( string Str )", builtin::TrimQuotes},  // 13
    {"int FindString( string Str, string strSearch )", builtin::FindString},  // 14
    {"int FileExists( string strFilepath )", FileExistsBody},  // 15
    {"int CopyFile( string strSource, string strDestination )", CopyFileBody},  // 16
    {"int MoveFile( string strSource, string strDestination )", MoveFileBody},  // 17
    {"int DeleteFile( string strFilepath )", DeleteFileBody},  // 18
    {"array of string FilesInDirectory( string strDirpath )", FilesInDirectoryBody},  // 19
    {"string FilenameFromPath( string strFilepath )", FilenameFromPathBody},  // 20
    {"string DirectoryFromPath( string strFilepath )", DirectoryFromPathBody},  // 21
    {"array of string EnumerateSubtree( string strDirpath, int bIncludeParent = 0, int bAbsolutePaths = 0 )", EnumerateSubtreeBody},  // 22
    {"string CreateTemporaryFile( string strFormat, string strDir = \"\"  )", CreateTemporaryFileBody},  // 23
    {"int AppendTextToFile( string Text, string FilePath )", AppendTextToFileBody},  // 24
    {"array of string ParseTextFile( string Filepath )", ParseTextFileBody},  // 25
    {"map of string ParseKeyValueFile( string Filepath )", ParseKeyValueFileBody},  // 26
    {"int WriteKeyValueFile( string Filepath, map of string Data )", WriteKeyValueFileBody},  // 27
    {"int CreateDirectory( string strDir )", CreateDirectoryBody},  // 28
    {"int FileSize( string Filepath ) /* -1 if file does not exist */", FileSizeBody},  // 29
    {"int IsDirectory( string Path )", IsDirectoryBody},  // 30
    {"map FileStats( string Filepath )", FileStatsBody},  // 31
    {"int Count( dynamic dObject )", builtin::Count},  // 32
    {"array of string GetKeys( map m )", builtin::GetKeys},  // 33
    {"int HasKey( map m, string Key )", builtin::HasKey},  // 34
    {"array Concatenate( array aFirst, array aSecond )", builtin::Concatenate},  // 35
    {"int IsString( dynamic Value )", builtin::IsString},  // 36
    {"int IsInt( dynamic Value )", builtin::IsInt},  // 37
    {"int IsArray( dynamic Value )", builtin::IsArray},  // 38
    {"int IsMap( dynamic Value )", builtin::IsMap},  // 39
    {"int ShellExecute( string strFilepath, string strParameters = \"\", string Operation = \"\", int nShowCmd = 1 )", ShellExecuteBody},  // 40
    {"int ShellExecuteBlocking( string strFilepath, string strParameters = \"\", string Operation = \"\", int nShowCmd = 1 )", ShellExecuteBlockingBody},  // 41
    {"int System( string Command )", SystemBody},  // 42
    {"int BroadcastRegisteredMessage(string strMessageName )", BroadcastRegisteredMessageBody},  // 43
    {"void Sleep( int SleepTimeMilliseconds )", SleepBody},  // 44
    {"int Random( int Bound = 0xffffffff )", RandomBody},  // 45
    {"void LogNormal( string Msg )", IgnoreMessageBody},  // 46
    {"void LogError( string Msg )", IgnoreMessageBody},  // 47
    {"string GetApplicationName( )", GetApplicationNameBody},  // 48
    {"int CurrentTime( )", builtin::CurrentTime},  // 49
    {"map TimeToParts( dynamic time )", builtin::TimeToParts},  // 50
    {"string TimeToString( dynamic time, string Format = \"%c\")", builtin::TimeToString},  // 51
    {"int TimeToInt( dynamic time )", builtin::TimeToInt},  // 52
    {"array TimeToArray( dynamic time )", builtin::TimeToArray},  // 53
    {"int TimeSpanToInt( dynamic timespan )", builtin::TimeSpanToInt},  // 54
    {"map TimeSpanToParts( dynamic timespan )", builtin::TimeSpanToParts},  // 55
    {"array TimeSpanToArray( dynamic timespan )", builtin::TimeSpanToArray},  // 56
    {"int GetDiskFreeSpace(string strDisk)", GetDiskFreeSpaceBody},  // 57
    {"string ReadFile( string Filepath )", ReadFileBody},  // 58
    {"map GetOSInfo()", GetOSInfoBody},  // 59
    {"int CompareNoCase( string First, string Second )", builtin::CompareNoCase},  // 60
    {"int PostMessage(string WndClass, string WndTitle, dynamic Message, int wParam = 0, int lParam = 0 )", PostMessageBody},  // 61
    {"int SendMessage(string WndClass, string WndTitle, dynamic Message, int wParam = 0, int lParam = 0 )", SendMessageBody},  // 62
    {"array SortArray( array Source, string Flags = \"\" )", builtin::SortArray},  // 63
    {"string ValueToStringExpression(dynamic value)", builtin::ValueToStringExpression},  // 64
    {"int PostThreadMessage( int ThreadID, int message, int wParam = 0, int lParam = 0 )", PostThreadMessageBody},  // 65
    {"int SetEvent( string EventName )", SetEventBody},  // 66
    {"string GetComputerName( )", GetComputerNameBody},  // 67
    {"map ShellExecuteEx( string strFilepath, string strParameters = \"\", string Operation = \"\", int nShowCmd = 1, int nBlocking = 1 )", ShellExecuteExBody},  // 68
    {"map ExecuteProcess( string strCommandLine, int nShowCmd = 1, int nBlocking = 1, map Options = [] )", ExecuteProcessBody},  // 69
    {"map GetEnvironment( )", GetEnvironmentBody},  // 70
    {"int SetFileAttributes( string Filepath, string AddFlags, string RemoveFlags )", SetFileAttributesBody},  // 71
    {"dynamic EvaluateConstantExpression( string Expression )", builtin::EvaluateConstantExpression},  // 72
    {"void LogDebug( string Msg )", IgnoreMessageBody},  // 73
};

// Same rules as the plain table, with bodies that also take the calling context. Row i here is
// number 74 + i in GetExtensionFunctionDeclaration, so RunScript is 74 and WaitOnQueueMultiple is
// 94; growing the plain table by one row moves each of these numbers up by one. Defaults are part
// of the text here too: WaitOnQueueBody wants both arguments and WaitOnQueueMultipleBody all
// three, and a call that leaves the timeout out reaches neither queue. The default timeout is 24 *
// 60 * 60 * 1000 = 86400000 milliseconds, which fits the unsigned 32 bits the queue bodies keep of
// it.
constinit BuiltinContextFunction context_table[kBuiltinContextCount] = {
    {"int RunScript( string ScriptFile, string InitializationString = \"\" )", RunScriptBody},  // 0
    {"int LoadLibraryGlobally( string strScriptExtensionDLLName )", LoadLibraryGloballyBody},  // 1
    {"int FreeLibraryGlobally( string strScriptExtensionDLLName )", FreeLibraryGloballyBody},  // 2
    {"int LoadLibrary( string strScriptExtensionDLLName )", LoadLibraryBody},  // 3
    {"int FreeLibrary( string strScriptExtensionDLLName )", FreeLibraryBody},  // 4
    {"int RequiresLibrary( string strScriptExtensionDLLName )/*Terminates script if unable to load library*/", RequiresLibraryBody},  // 5
    {"int IsDefined( string Name )", IsDefinedBody},  // 6
    {"int IsVariable( string Name )", IsVariableBody},  // 7
    {"int IsFunction( string Name )", IsFunctionBody},  // 8
    {"int SetGlobalVariable( string Name, dynamic Value )", SetGlobalVariableBody},  // 9
    {"int MakeFunctionGlobal( string Name )", MakeFunctionGlobalBody},  // 10
    {"int WaitOnQueue( string QueueName, int TimeoutMilliseconds = 86400000 /* 1 Day */ )", WaitOnQueueBody},  // 11
    {"int ReleaseQueue( string QueueName )", ReleaseQueueBody},  // 12
    {"string ThisScript( )", ThisScriptBody},  // 13
    {"int ThisLineNumber( )", ThisLineNumberBody},  // 14
    {"map InternalDiagnostics( map m )", InternalDiagnosticsBody},  // 15
    {"int SetEngineParameter( string Name, dynamic Value )", SetEngineParameterBody},  // 16
    {"int EngineStartTime( )", EngineStartTimeBody},  // 17
    {"int RunScriptBlocking( string ScriptFile, string InitializationString = \"\" )", RunScriptBlockingBody},  // 18
    {"dynamic EvaluateExpression( string Expression )", EvaluateExpressionBody},  // 19
    {"int WaitOnQueueMultiple( string QueueName, int nMaxConcurrent, int TimeoutMilliseconds = 86400000 /* 1 Day */ )", WaitOnQueueMultipleBody},  // 20
};

}  // namespace

// The pointer leads into the static table, so it stays valid as long as the program's static data,
// and a caller must not delete it. Step to the next function by calling again with i + 1, not by
// moving the pointer: it has the base type, while the elements are BuiltinFunction objects with
// two more fields.
ExtensionFunction* GetBuiltinFunction(int i) {
  // The lower bound matters because i is signed: -1 is below kBuiltinCount and would otherwise
  // address memory in front of the table.
  return i >= 0 && i < kBuiltinCount ? &plain_table[i] : nullptr;
}

// Takes the context table's own index, from 0, not the joint number that the exported function
// uses. Ownership and lifetime are as for the plain table.
ContextFunction* GetBuiltinContextFunction(int i) {
  // Index 20 gives the last row, and 21 or -1 gives null. GetExtensionFunctionDeclaration relies
  // on that null to recognise the end of the joint numbering.
  return i >= 0 && i < kBuiltinContextCount ? &context_table[i] : nullptr;
}

}  // namespace tovra

// Joins both tables into one numbering, so a caller can count up from 0 until it gets null: 0 to
// 73 come from the plain table, 74 to 94 from the context table, and 95 is the first null. It
// stands outside the namespace with C linkage, so that it can be found under its plain name. The
// texts are string literals owned by the tables and must not be freed.
extern "C" const char* GetExtensionFunctionDeclaration(int i) {
  // Has to come before the next test: a negative i would pass as below 74, get null from
  // GetBuiltinFunction and be dereferenced.
  if (i < 0) return nullptr;
  // Needs no null check, since i is between 0 and 73 here and each of those indexes has a row.
  if (i < tovra::kBuiltinCount) return tovra::GetBuiltinFunction(i)->Declaration();
  // At least 74 at this point, so the difference cannot be negative: 74 becomes row 0, and 95
  // becomes 21, which has no row.
  tovra::ContextFunction* f = tovra::GetBuiltinContextFunction(i - tovra::kBuiltinCount);
  return f ? f->Declaration() : nullptr;
}
