#pragma once

// What the processor and its system let the vector kernel sets use.
namespace Morvek::Vantra::Hardware::detail {

bool ProcessorHasAvx2();

// AVX-512F, with the system saving the opmask and all 512 bits of all 32
// vector registers on a switch.
bool ProcessorHasAvx512();

}  // namespace Morvek::Vantra::Hardware::detail
