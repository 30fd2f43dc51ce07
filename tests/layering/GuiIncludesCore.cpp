// Must compile: the GUI toolkit stands on the framework. This keeps the two
// probes that must fail honest: they fail on their upward include, not on
// a broken set-up.
#include "core/StateManager.h"
#include "gui/zeph_ParameterLink.h"
#include "gui/zeph_Theme.h"
