// The matrix core under arbitrary sizes and sequences of operations. Each
// input is a program over a small pool of matrices; a model of what every
// matrix must hold predicts each outcome: the result its definition fixes, or
// the documented error. Anything else, and any access outside an element
// array (AddressSanitizer), is a finding.
#include <linalg/Matrix.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "FuzzSupport.h"

namespace {

using Morvek::Vantra::Fuzzing::ConsumeDouble;
using Morvek::Vantra::Fuzzing::Fail;
using Morvek::Vantra::Fuzzing::Require;
using Morvek::Vantra::Linalg::Complex;
using Morvek::Vantra::Linalg::Matrix;
using Morvek::Vantra::Testing::BitIdentical;

constexpr std::int64_t kMaxCount = std::numeric_limits<std::int32_t>::max();
// Larger matrices are valid but are not built: one input must stay fast and
// small, and a size that passes validation really allocates. Nor is an
// operation run whose loops would take long, such as the rows of a 2^31 × 0
// matrix.
constexpr std::int64_t kMaxElements = 256;
constexpr double kMaxWork = 1 << 16;
constexpr std::size_t kPoolSize = 6;

// What the fuzzer knows a matrix holds.
struct Model {
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    std::vector<Complex> data;

    Complex At(std::int32_t i, std::int32_t j) const {
        return data[static_cast<std::size_t>(std::int64_t{cols} * i + j)];
    }
    bool Contains(std::int32_t i, std::int32_t j) const {
        return i >= 0 && i < rows && j >= 0 && j < cols;
    }
};

Model Zeros(std::int32_t rows, std::int32_t cols) {
    return {rows, cols, std::vector<Complex>(static_cast<std::size_t>(std::int64_t{rows} * cols))};
}

bool SameBits(const Complex& a, const Complex& b) {
    return BitIdentical(a.Real(), b.Real()) && BitIdentical(a.Imag(), b.Imag());
}

void RequireHolds(const Matrix& m, const Model& model, const char* what) {
    Require(m.Rows() == model.rows && m.Cols() == model.cols, what);
    // Over the elements, not the rows: a 2^31 × 0 matrix has none.
    for (std::size_t k = 0; k < model.data.size(); ++k) {
        const auto i = static_cast<std::int32_t>(k / static_cast<std::size_t>(model.cols));
        const auto j = static_cast<std::int32_t>(k % static_cast<std::size_t>(model.cols));
        Require(SameBits(m(i, j), model.data[k]), what);
    }
}

// Iterations of three nested loops, each level counted even when the one
// inside it runs over nothing.
double Loops(std::int64_t outer, std::int64_t middle, std::int64_t inner) {
    return static_cast<double>(outer) *
           (1.0 + static_cast<double>(middle) * (1.0 + static_cast<double>(inner)));
}

enum class Outcome { Ok, InvalidArgument, LengthError, OutOfRange };

// Runs op and names the documented outcome it had. Any other exception
// (std::bad_alloc included: these matrices are small) escapes and ends the
// run as a finding.
template <class Op>
Outcome Run(Op op) {
    try {
        op();
        return Outcome::Ok;
    } catch (const std::invalid_argument&) {
        return Outcome::InvalidArgument;
    } catch (const std::length_error&) {
        return Outcome::LengthError;
    } catch (const std::out_of_range&) {
        return Outcome::OutOfRange;
    }
}

// Sizes near every limit a size check can get wrong, or any 32-bit value.
std::int32_t ConsumeSize(FuzzedDataProvider& in) {
    static constexpr std::array<std::int32_t, 14> kEdges = {
        -1,
        -2,
        std::numeric_limits<std::int32_t>::min(),
        std::numeric_limits<std::int32_t>::max(),
        46340,
        46341,
        65535,
        65536,
        65537,
        1 << 30,
        -(1 << 30),
        1 << 16 | 1,
        0x40000001,
        3};
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0:
            return kEdges[in.ConsumeIntegralInRange<std::size_t>(0, kEdges.size() - 1)];
        case 1:
            return in.ConsumeIntegral<std::int32_t>();
        default:
            return in.ConsumeIntegralInRange(0, 16);
    }
}

std::int32_t ConsumeIndex(FuzzedDataProvider& in, const Model& m) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0:
            return in.ConsumeIntegral<std::int32_t>();
        case 1: {
            // Around the last row or column, where an off-by-one shows.
            const std::int64_t edge = in.ConsumeBool() ? m.rows : m.cols;
            return static_cast<std::int32_t>(std::clamp<std::int64_t>(
                edge + in.ConsumeIntegralInRange(-2, 1), std::numeric_limits<std::int32_t>::min(),
                std::numeric_limits<std::int32_t>::max()));
        }
        default:
            return in.ConsumeIntegralInRange(-1, 16);
    }
}

Complex ConsumeComplex(FuzzedDataProvider& in) {
    const double re = ConsumeDouble(in);
    return {re, ConsumeDouble(in)};
}

struct Entry {
    std::unique_ptr<Matrix> matrix;
    Model model;
};

class Program {
public:
    explicit Program(FuzzedDataProvider& in) : in(in) {}

    void Step() {
        const int operation = in.ConsumeIntegralInRange(0, 7);
        if (operation == 0 || pool.empty()) {
            Create();
            return;
        }
        Entry& a = Pick();
        switch (operation) {
            case 1:
                Copy(a);
                break;
            case 2:
                Write(a);
                break;
            case 3:
                Read(a);
                break;
            case 4:
                Product(a, Pick());
                break;
            case 5:
                Transpose(a);
                break;
            case 6:
                Invert(a);
                break;
            default:
                PseudoInvert(a);
                break;
        }
    }

    // No operation may change its operands, nor any other matrix.
    void CheckAll() const {
        for (const auto& e : pool) {
            RequireHolds(*e.matrix, e.model, "a matrix changed without being written");
        }
    }

private:
    void Keep(std::unique_ptr<Matrix> m, Model model) {
        if (pool.size() < kPoolSize) {
            pool.push_back({std::move(m), std::move(model)});
        } else {
            // Destroying the one it replaces must leave the others intact.
            pool[in.ConsumeIntegralInRange<std::size_t>(0, kPoolSize - 1)] = {std::move(m),
                                                                              std::move(model)};
        }
    }

    // Valid until the next Keep.
    Entry& Pick() { return pool[in.ConsumeIntegralInRange<std::size_t>(0, pool.size() - 1)]; }

    void Create() {
        const std::int32_t rows = ConsumeSize(in);
        const std::int32_t cols = ConsumeSize(in);
        const std::int64_t count = std::int64_t{rows} * cols;
        Outcome expected = Outcome::Ok;
        if (rows < 0 || cols < 0) {
            expected = Outcome::InvalidArgument;
        } else if (count > kMaxCount) {
            expected = Outcome::LengthError;
        } else if (count > kMaxElements) {
            return;
        }
        std::unique_ptr<Matrix> m;
        Require(Run([&] { m = std::make_unique<Matrix>(rows, cols); }) == expected,
                "construction by size: wrong outcome");
        if (m) {
            Model model = Zeros(rows, cols);
            RequireHolds(*m, model, "construction by size: not all (+0, +0)");
            Keep(std::move(m), std::move(model));
        }
    }

    void Copy(const Entry& source) {
        const Matrix& s = *source.matrix;
        auto copy = std::make_unique<Matrix>(s);
        Model model = source.model;
        RequireHolds(*copy, model, "copy differs from its source");
        Keep(std::move(copy), std::move(model));
    }

    void Write(Entry& e) {
        const std::int32_t i = ConsumeIndex(in, e.model);
        const std::int32_t j = ConsumeIndex(in, e.model);
        const Complex value = ConsumeComplex(in);
        const Outcome expected = e.model.Contains(i, j) ? Outcome::Ok : Outcome::OutOfRange;
        Require(Run([&] { (*e.matrix)(i, j) = value; }) == expected,
                "element write: wrong outcome");
        if (expected == Outcome::Ok) {
            e.model.data[static_cast<std::size_t>(std::int64_t{e.model.cols} * i + j)] = value;
        }
    }

    void Read(const Entry& e) {
        const std::int32_t i = ConsumeIndex(in, e.model);
        const std::int32_t j = ConsumeIndex(in, e.model);
        const Matrix& m = *e.matrix;
        Complex value;
        const Outcome expected = e.model.Contains(i, j) ? Outcome::Ok : Outcome::OutOfRange;
        Require(Run([&] { value = m(i, j); }) == expected, "element read: wrong outcome");
        if (expected == Outcome::Ok) {
            Require(SameBits(value, e.model.At(i, j)), "element read: wrong value");
        }
    }

    void Product(const Entry& a, const Entry& b) {
        const Model& A = a.model;
        const Model& B = b.model;
        const std::int64_t count = std::int64_t{A.rows} * B.cols;
        const bool conforming = A.cols == B.rows;
        if (conforming && count <= kMaxCount &&
            (count > kMaxElements || Loops(A.rows, B.cols, A.cols) > kMaxWork)) {
            return;
        }
        std::unique_ptr<Matrix> r;
        const Outcome outcome = Run([&] { r = std::make_unique<Matrix>(*a.matrix * *b.matrix); });
        if (!conforming) {
            // Both errors apply when the result would not fit either.
            Require(outcome == Outcome::InvalidArgument ||
                        (count > kMaxCount && outcome == Outcome::LengthError),
                    "product of non-conforming operands: wrong outcome");
            return;
        }
        if (count > kMaxCount) {
            Require(outcome == Outcome::LengthError, "product too large to count: wrong outcome");
            return;
        }
        Require(outcome == Outcome::Ok, "conforming product failed");
        // Summed from (0, 0) in ascending k, each step rounded.
        Model expected = Zeros(A.rows, B.cols);
        for (std::int32_t i = 0; i < A.rows; ++i) {
            for (std::int32_t j = 0; j < B.cols; ++j) {
                Complex sum;
                for (std::int32_t k = 0; k < A.cols; ++k) {
                    sum += A.At(i, k) * B.At(k, j);
                }
                expected.data[static_cast<std::size_t>(std::int64_t{B.cols} * i + j)] = sum;
            }
        }
        RequireHolds(*r, expected, "product: wrong elements");
        Keep(std::move(r), std::move(expected));
    }

    void Transpose(const Entry& a) {
        const Model& A = a.model;
        if (Loops(A.rows, A.cols, 0) > kMaxWork) {
            return;
        }
        auto t = std::make_unique<Matrix>(a.matrix->HermitianTranspose());
        Model expected = Zeros(A.cols, A.rows);
        for (std::int32_t i = 0; i < A.rows; ++i) {
            for (std::int32_t j = 0; j < A.cols; ++j) {
                expected.data[static_cast<std::size_t>(std::int64_t{A.rows} * j + i)] =
                    A.At(i, j).Conjugate();
            }
        }
        RequireHolds(*t, expected, "Hermitian transpose: wrong elements");
        Keep(std::move(t), std::move(expected));
    }

    // Inverse and PseudoInverse: the shape and the error are checked here;
    // their values are the core's unit tests' business.
    void Invert(const Entry& a) {
        const Model& A = a.model;
        std::unique_ptr<Matrix> x;
        const Outcome outcome = Run([&] { x = std::make_unique<Matrix>(a.matrix->Inverse()); });
        if (A.rows != A.cols) {
            Require(outcome == Outcome::InvalidArgument, "inverse of a non-square matrix");
            return;
        }
        Require(outcome == Outcome::Ok, "inverse of a square matrix failed");
        Require(x->Rows() == A.rows && x->Cols() == A.rows, "inverse: wrong shape");
    }

    void PseudoInvert(const Entry& a) {
        const Model& A = a.model;
        const std::int64_t gram = std::int64_t{A.cols} * A.cols;
        const double work = Loops(A.rows, A.cols, 0) + Loops(A.cols, A.cols, A.rows) +
                            Loops(A.cols, A.cols, A.cols) + Loops(A.cols, A.rows, A.cols);
        if (gram <= kMaxCount && (gram > kMaxElements || work > kMaxWork)) {
            return;
        }
        std::unique_ptr<Matrix> p;
        const Outcome outcome =
            Run([&] { p = std::make_unique<Matrix>(a.matrix->PseudoInverse()); });
        if (gram > kMaxCount) {
            Require(outcome == Outcome::LengthError, "Gram matrix too large to count");
            return;
        }
        Require(outcome == Outcome::Ok, "pseudo-inverse failed");
        Require(p->Rows() == A.cols && p->Cols() == A.rows, "pseudo-inverse: wrong shape");
    }

    FuzzedDataProvider& in;
    std::vector<Entry> pool;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    Program program(in);
    for (int step = 0; step < 64 && in.remaining_bytes() > 0; ++step) {
        program.Step();
    }
    program.CheckAll();
    return 0;
}
