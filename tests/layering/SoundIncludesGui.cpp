// Must not compile: the clipper's sound may not reach the GUI toolkit.
#include "plugins/zephclipper/dsp/ClipCurve.h"
#include "gui/zeph_Theme.h"
