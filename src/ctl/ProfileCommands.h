#pragma once
// The handlers of tandrelctl's commands on the profiles themselves: listing and showing
// them, making, launching, stopping, renaming, recolouring, rebuilding and deleting one, labelling an
// account and opening a profile's MCP configuration. Each takes the arguments its row in
// commands() accepts and returns the exit status: 0 done, 1 failed (the reason printed);
// a bad value throws UsageError.

#include "ctl/Arguments.h"

namespace tandrel::Ctl::Handlers {

/// `list [--json] [--sizes]`
int list(const Arguments& args);
/// `show SLUG [--json]`
int show(const Arguments& args);
/// `create NAME [--color HEX] [--from SLUG] [--items LIST] [--sessions-of UUID]`: the
/// items come from the main install when --items is given without --from.
int create(const Arguments& args);
/// `launch SLUG`
int launch(const Arguments& args);
/// `stop SLUG`
int stop(const Arguments& args);
/// `rename SLUG NAME`
int rename(const Arguments& args);
/// `recolor SLUG HEX`
int recolor(const Arguments& args);
/// `rebuild [SLUG | --all]`: one profile's copy, or every managed profile's whose copy is
/// its own and does not run, one after another; a running one is named and passed over.
/// Status 1 when any was refused or failed.
int rebuild(const Arguments& args);
/// `delete SLUG [--keep-data]`: refuses the main install; says what was removed.
int remove(const Arguments& args);
/// `label UUID TEXT`: a label only for an account some profile is signed in to; an empty
/// TEXT removes the label whatever the account.
int label(const Arguments& args);
/// `export SLUG [FILE]`: FILE is ~/Desktop/<name>.tandrel unless given, or the first of
/// "<name> 2.tandrel", ... that is free; an existing FILE is never replaced.
int exportProfile(const Arguments& args);
/// `import FILE [--name NAME] [--color HEX]`
int importProfile(const Arguments& args);
/// `open-config SLUG`: prints the configuration file's path once it is open.
int openConfig(const Arguments& args);

} // namespace tandrel::Ctl::Handlers
