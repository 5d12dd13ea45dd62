// The exception classes of the persistence framework and the layer under it.
// Every failure is reported by raising one of them; nothing returns an error
// code.
#pragma once

#include "messages.h"

#include <exception>
#include <initializer_list>
#include <string>
#include <string_view>

namespace korvalis::persist {

// Base of all exceptions here, carrying the message shown to the user.
class Exception : public std::exception {
public:
    explicit Exception(std::string Message) : FMessage(std::move(Message)) {}
    const std::string& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    std::string FMessage;
};

class EStreamError : public Exception {
    using Exception::Exception;
};
class EFCreateError : public EStreamError {
    using EStreamError::EStreamError;
};
class EFOpenError : public EStreamError {
    using EStreamError::EStreamError;
};
class EReadError : public EStreamError {
    using EStreamError::EStreamError;
};
class EWriteError : public EStreamError {
    using EStreamError::EStreamError;
};
class EListError : public Exception {
    using Exception::Exception;
};
class EClassNotFound : public Exception {
    using Exception::Exception;
};
class EConvertError : public Exception {
    using Exception::Exception;
};

using korvalis::FormatMessage;

}  // namespace korvalis::persist
