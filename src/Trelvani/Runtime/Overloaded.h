#pragma once
// Visitor built from lambdas, for std::visit over the variants of the model.

namespace Trelvani {

template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace Trelvani
