/*
 * Builds the fatal message for a damaged model read. The chunked form names the chunk id and the
 * chunk's offset along with the read position; the flat form gives only the read position.
 */
#include "scene/ByteCursor.h"

#include "core/Log.h"

void ModelDamage(const ReadContext& context, uint64_t at, const std::string& what)
{
    if (context.chunked)
        FatalError("Damaged MDLV4 file [%s]: %s (chunk 0x%06X at offset %llu, reading at %llu).",
                   context.path.c_str(), what.c_str(), context.chunkId,
                   static_cast<unsigned long long>(context.chunkOffset), static_cast<unsigned long long>(at));
    FatalError("Damaged MDL file [%s]: %s (at offset %llu).", context.path.c_str(), what.c_str(),
               static_cast<unsigned long long>(at));
}
