// The CRC-32 that closes every PSI section: polynomial 0x04C11DB7, register
// preset to all ones, bits taken most significant first, no final inversion.
// Run over a whole section, its own CRC field included, it gives 0.
#ifndef VANTREL_TABLES_CRC32_H_
#define VANTREL_TABLES_CRC32_H_

#include <cstddef>
#include <cstdint>

uint32_t sectionCrc32(const uint8_t* data, size_t length);

#endif  // VANTREL_TABLES_CRC32_H_
