#pragma once
// The handlers of tandrelctl's commands on the disk profiles take and their health:
// measuring it, clearing caches, and finding (and mending) what is wrong. Each returns
// the exit status (0 done, 1 failed or, for doctor, something needs attention).

#include "ctl/Arguments.h"

namespace tandrel::Ctl::Handlers {

/// `du [SLUG] [--json]`: one object (not an array) in JSON when SLUG is given.
int du(const Arguments& args);
/// `clean SLUG [--dry-run]`: with --dry-run, lists the caches and their sizes, refusing as
/// clean would.
int clean(const Arguments& args);
/// `doctor [SLUG] [--json] [--fix]`: with --fix, one repair per profile that has something
/// mendable, then examines again and reports what is left.
int doctor(const Arguments& args);

} // namespace tandrel::Ctl::Handlers
