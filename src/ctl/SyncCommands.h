#pragma once
// The handlers of tandrelctl's commands on what profiles hold: copying items from one
// profile into another and counting them. Each returns the exit status (0 done, 1 failed,
// the reason printed); a bad value throws UsageError.

#include "ctl/Arguments.h"

namespace tandrel::Ctl::Handlers {

/// `sync FROM TO --items LIST [--sessions-of UUID]`
int sync(const Arguments& args);
/// `counts SLUG [--json]`
int counts(const Arguments& args);

} // namespace tandrel::Ctl::Handlers
