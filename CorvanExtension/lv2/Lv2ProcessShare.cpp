// SPDX-License-Identifier: GPL-3.0-or-later
#include "Lv2ProcessShare.h"

#include <lv2/data-access/data-access.h>

#include <cstring>

#include "foundation/ProcessShared.h"

namespace corvan::lv2 {

ProcessShare shareProcessWithPlugin(const LV2_Feature* const* features, std::string* error) {
    const LV2_Extension_Data_Feature* access = nullptr;
    for (const LV2_Feature* const* f = features; f && *f; ++f)
        if ((*f)->URI && !std::strcmp((*f)->URI, LV2_DATA_ACCESS_URI))
            access = static_cast<const LV2_Extension_Data_Feature*>((*f)->data);
    if (!access || !access->data_access) return ProcessShare::NoDataAccess;
    // The host answers with the plug-in's descriptor's extension_data: a pointer to our table
    // only when the plug-in is ours (this URI is nobody else's).
    auto* table =
        static_cast<platform::ProcessShared::Table*>(const_cast<void*>(access->data_access(kProcessSharedUri)));
    if (!table) {
        *error = "the plug-in offers the panel none of its process-wide objects";
        return ProcessShare::Refused;
    }
    std::string taken;
    if (!platform::ProcessShared::adopt(table, &taken)) {
        *error = "the panel took process-wide objects of its own before it met the plug-in: " + taken;
        return ProcessShare::Refused;
    }
    return ProcessShare::Adopted;
}

}  // namespace corvan::lv2
