// Readable representations of the result objects: the type as Python names
// it and each field as Python shows it, "IPUtilities.IcmpError(Type=3, ...)".
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <initializer_list>
#include <string>
#include <utility>

namespace vantra_python {

namespace py = pybind11;

// A field's value as repr() gives it.
inline std::string Shown(py::handle value) { return py::repr(value); }

// An array by its length and type alone: the values are a field away.
inline std::string ShownArray(const py::array& value) {
    return "<" + std::to_string(value.size()) + " " + std::string(py::str(value.dtype())) + ">";
}

// Every enum prints as its qualified name, as the reports show it:
// "IPUtilities.PingOutcome.Reachable", which Python can read back.
template <typename Enum>
void QualifiedRepr(py::enum_<Enum>& type, const char* qualified) {
    // Replaces pybind11's own __repr__ rather than adding an overload after it.
    type.attr("__repr__") = py::cpp_function(
        [qualified](const py::object& value) {
            return std::string(qualified) + "." + std::string(py::str(value.attr("name")));
        },
        py::name("__repr__"), py::is_method(type));
}

inline std::string Repr(const char* type,
                        std::initializer_list<std::pair<const char*, std::string>> fields) {
    std::string text = std::string(type) + "(";
    const char* separator = "";
    for (const auto& [name, shown] : fields) {
        text += separator + std::string(name) + "=" + shown;
        separator = ", ";
    }
    return text + ")";
}

}  // namespace vantra_python
