// Must compile: the clipper's editor sees the framework, the GUI toolkit,
// itself and the processor.
#include "core/StateManager.h"
#include "gui/zeph_Theme.h"
#include "plugins/zephclipper/Processor.h"
#include "plugins/zephclipper/editor/ClipCurveView.h"
