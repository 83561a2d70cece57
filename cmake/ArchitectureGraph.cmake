# SPDX-License-Identifier: MIT
# What the architecture picture shows, for cmake --graphviz (as
# CMakeGraphVizOptions.cmake) and for the test that holds docs/architecture.md
# to the same graph.
set(GRAPHVIZ_GRAPH_NAME "Relay Panel")
set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)
set(GRAPHVIZ_GENERATE_DEPENDERS FALSE)
set(GRAPHVIZ_CUSTOM_TARGETS FALSE)
# Leave out the tests' and benchmarks' targets, the code generators and what
# every target uses alike (Qt Core and below).
set(GRAPHVIZ_IGNORE_TARGETS "^tst_" "^bench_" "^relay_test" "_support$" "_probe$" "^language_probe" "_process$" "_fixture$" "_resources_"
    "^Qt6?::(Core|Gui|Network|Test|moc|rcc|uic|lrelease|lupdate|Platform|GlobalConfig|EntryPointPrivate)"
    "Threads::" "Wrap" "GL" "XKB" "xcb" "^/usr/lib")
