#pragma once

// Error numbers the server sends in an E reply (PROTOCOL.md, "Errors"). GT.M's
// own errors keep GT.M's numbers; these are the server's refusals and the
// failures its M wrapper reports. The client raises InvalidObject itself for a
// handle it has closed, as the server would.

namespace tavrim::wire {

namespace errors {
enum ServerError : long long {
    UnknownClass = 1001,
    ObjectNotFound = 1002,
    UnknownProperty = 1003,
    UnknownMethod = 1004,
    PropertyRefused = 1005,
    InvalidObject = 1006,
    WrongArguments = 1007,
    InvalidRequest = 1008,
    InvalidId = 1009,
    CannotCreate = 1010,
    ServerFailure = 1011,
    OpenTransactionRolledBack = 1012, // by the M wrapper (TAVRIMX.m)
    LineLeftWrapper = 1013,           // the line left the wrapper's call frame (ZGOTO)
    OutputTooLarge = 1014,
    NotIdentified = 1015,  // the connection has not identified yet
    NotPermitted = 1016,   // a record of somebody else
    LineRefused = 1017,    // not one of the program's own lines
    TooManyObjects = 1018, // the connection holds the most objects it may
};
} // namespace errors
using errors::ServerError;

} // namespace tavrim::wire
