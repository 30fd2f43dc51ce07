// Must not compile: the GUI toolkit may not reach a plug-in.
#include "gui/zeph_Theme.h"
#include "plugins/zephclipper/Processor.h"
