// The installer's view of the driver bundle, namespace Driver, in one
// include: where the carried and the installed copy are, which versions they
// hold, the shell commands, and the privileged install and removal. Each
// group has its own header beside its source file.
#pragma once

#include "plugin/BundleLocations.h"
#include "plugin/CarriedBundle.h"
#include "plugin/Context.h"
#include "plugin/Failure.h"
#include "plugin/InstallAndRemoval.h"
#include "plugin/InstallCommand.h"
#include "plugin/Publication.h"
#include "plugin/ShellQuoting.h"
#include "plugin/Version.h"
