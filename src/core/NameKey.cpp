/*
 * Computes the reflected CRC-16 bit by bit (start 0xFFFF, polynomial 0xA001), then swaps the
 * result's two bytes.
 */
#include "core/NameKey.h"

uint16_t NameKey(std::string_view name)
{
    uint16_t crc = 0xFFFF;
    for (unsigned char byte : name)
    {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return static_cast<uint16_t>((crc << 8) | (crc >> 8));
}
