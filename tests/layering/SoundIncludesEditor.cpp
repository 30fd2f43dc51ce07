// Must not compile: the clipper's sound may not reach its editor.
#include "plugins/zephclipper/dsp/ClipCurve.h"
#include "plugins/zephclipper/editor/ClipCurveView.h"
