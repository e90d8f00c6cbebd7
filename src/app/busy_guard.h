#pragma once

#include <utility>

// A slot that does nothing while *Busy is set (a load or a bake runs) and calls Command
// otherwise. Qt passes on as many of a signal's arguments as Command takes, so one form serves
// every signal. Busy must outlive every connection made with it.
template <class F> struct TWhenFree {
    const bool* Busy;
    F Command;

    template <class... Args>
    auto operator()(Args&&... args) const -> decltype(void(Command(std::forward<Args>(args)...)))
    {
        if (!*Busy)
            Command(std::forward<Args>(args)...);
    }
};
