// Must not compile: the framework may not reach the GUI toolkit.
#include "core/StateManager.h"
#include "gui/zeph_Theme.h"
