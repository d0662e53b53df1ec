// The forms of a kernel part: each names the kernel whose instructions it needs, and a loop takes
// the widest that its kernel runs.
#pragma once

#include "tolv/kernel.h"

#include <type_traits>  // std::conditional_t

namespace tolv {

namespace detail {

template <Kernel kernel, class Chosen, class... Forms>
struct WidestForm {
  using type = Chosen;
};

template <Kernel kernel, class Chosen, class Next, class... Rest>
struct WidestForm<kernel, Chosen, Next, Rest...> {
  using type = typename WidestForm<kernel, std::conditional_t<Next::kernel <= kernel, Next, Chosen>,
                                   Rest...>::type;
};

}  // namespace detail

// Of the forms of a part, each of which names the kernel whose instructions it needs
// (`static constexpr Kernel kernel`), the widest that is no wider than `kernel`. The first form
// is the portable one, which any kernel can fall back to.
template <Kernel kernel, class Portable, class... Wider>
requires(Portable::kernel == Kernel::portable) using FormFor =
    typename detail::WidestForm<kernel, Portable, Wider...>::type;

}  // namespace tolv
