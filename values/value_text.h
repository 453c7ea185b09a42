// The script-text form of a value: a constant expression of the script
// language that denotes it, e.g. {1,,"a"} or ["k"=>1].
#pragma once

#include <string>

#include "values/data_value.h"

// Empty for a null pointer and for a void value.
std::string DataValueToStringExpression(const DataValue* value);

// The text form in a new malloc'ed buffer that the caller frees with free(),
// or NULL when the text form is empty.
extern "C" char* QSDataValueToString(const DataValue* value);
