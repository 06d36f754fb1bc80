#ifndef TESTS_SUPPORT_H
#define TESTS_SUPPORT_H
#endif
