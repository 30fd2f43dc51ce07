// Must not compile: the clipper's editor knows the sound only through what
// the processor publishes.
#include "plugins/zephclipper/Processor.h"
#include "plugins/zephclipper/dsp/ClipperChain.h"
