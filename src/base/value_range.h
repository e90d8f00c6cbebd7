#pragma once

// The values a setting or field may take, both ends included. Defined once beside what it
// bounds, so the store's clamping, the window's fields and the CLI's checks cannot drift apart.
template <class T> struct TRange {
    T Min;
    T Max;
};
