/* Receiver test helpers: the receiver's state now, and an output checked
 * against the handset's channel within the model's tolerance for it. */
#ifndef TESTS_RX_SUPPORT_H
#define TESTS_RX_SUPPORT_H

#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include "target/common/emu/air/receiver.h"

inline struct rx_status rx_now()
{
    struct rx_status s;
    RX_Status(&s);
    return s;
}

/* Output `i` (0-based): an output the protocol does not carry is not
 * checked, a switch only on its side of 0. */
inline void expect_rx_output(const struct rx_model *m, int i, long got, long want, const std::string &what)
{
    u16 tol = m->tolerance ? m->tolerance[i] : 0;
    if (tol == RX_NOT_SENT)
        return;
    if (tol == RX_SWITCH)
        EXPECT_EQ(got > 0, want > 0) << what << " output " << i + 1 << ": " << got << " for " << want;
    else
        EXPECT_LE(labs(got - want), (long)tol) << what << " output " << i + 1 << ": " << got << " for " << want;
}

#endif
