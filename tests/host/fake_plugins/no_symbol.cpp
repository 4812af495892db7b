// SPDX-License-Identifier: BSD-2-Clause
// A shared library that is no plug-in: it exports a function but no descriptor.
extern "C" __attribute__((visibility("default"))) int zorbit_not_a_plugin() {
    return 0;
}
