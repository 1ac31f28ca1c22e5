// The installer's view of the driver bundle, namespace Driver, in one
// include: where the carried and the installed copy are, which versions they
// hold, the shell commands, and the privileged install and removal. Each
// group has its own header beside its source file.
#pragma once

#include "BundleLocations.h"
#include "Context.h"
#include "Failure.h"
#include "InstallAndRemoval.h"
#include "InstallCommand.h"
#include "ShellQuoting.h"
#include "Version.h"
