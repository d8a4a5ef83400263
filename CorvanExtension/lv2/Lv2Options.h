// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One option of those a host passes in its LV2 options feature (block lengths, the UI's scale).

#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <cstring>

namespace corvan::lv2 {

// The body of the option `key` when the host gives it with the type and size asked for; null when
// it gives none (or no options, or no URID map to name them by).
inline const void* hostOption(const LV2_Feature* const* features, LV2_URID_Map* map, const char* key, const char* type,
                              uint32_t size) {
    if (!map) return nullptr;
    const LV2_URID keyId = map->map(map->handle, key), typeId = map->map(map->handle, type);
    for (const LV2_Feature* const* f = features; f && *f; ++f) {
        if (!(*f)->URI || std::strcmp((*f)->URI, LV2_OPTIONS__options) != 0 || !(*f)->data) continue;
        for (const auto* o = static_cast<const LV2_Options_Option*>((*f)->data); o->key; ++o)
            if (o->key == keyId && o->type == typeId && o->size == size && o->value) return o->value;
    }
    return nullptr;
}

}  // namespace corvan::lv2
