// Exceptions of the system: every failure is raised as an Exception carrying
// the message text that the default error handler shows to the user.
#pragma once

#include <exception>
#include <string>
#include <utility>
#include "Export.h"

PLOTEK_PUBLIC_BEGIN

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const noexcept { return message_; }

private:
    std::string message_;
};

#define PLOTEK_EXCEPTION(Name, Base)                \
    class Name : public Base {                      \
    public:                                         \
        using Base::Base;                           \
    };

PLOTEK_EXCEPTION(EConvertError, Exception)   // text that is not a number or date
PLOTEK_EXCEPTION(EListError, Exception)      // list index out of bounds
PLOTEK_EXCEPTION(EMathError, Exception)      // floating-point faults
PLOTEK_EXCEPTION(EZeroDivide, EMathError)
PLOTEK_EXCEPTION(EInvalidOp, EMathError)
PLOTEK_EXCEPTION(EOverflow, EMathError)
PLOTEK_EXCEPTION(EPrinter, Exception)        // printer and print-job failures
PLOTEK_EXCEPTION(EBadChild, Exception)       // stretch handle attached to a window
PLOTEK_EXCEPTION(EOutOfResources, Exception) // a drawing resource could not be made

#undef PLOTEK_EXCEPTION

// "List index out of bounds (5)"
[[noreturn]] void RaiseListError(long long index);

PLOTEK_PUBLIC_END
