#pragma once

#include "core/FactoryPreset.h"

#include <vector>

namespace zeph::plugins::zephclipper
{

/** The clipper's factory bank in display order; a fresh vector on every call. */
std::vector<core::FactoryPreset> makeFactoryPresets();

} // namespace zeph::plugins::zephclipper
