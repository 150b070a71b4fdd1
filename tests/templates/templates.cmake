# The built-in templates checked with the real engine (tests/templates/check_templates.mjs).
# The engine comes from the EngineSlow suite's installation in build/dev/test-engine; its
# status test installs it when needed and is the fixture of the checks below.
add_test(NAME templates_engine
         COMMAND zt_tests --gtest_filter=EngineSlow.StatusSeesTheInstalledEngineAndItsBrowser)
set_tests_properties(templates_engine PROPERTIES FIXTURES_SETUP zt_engine TIMEOUT 600 RESOURCE_LOCK zt_heavy)

set(zt_check_templates "${CMAKE_SOURCE_DIR}/tests/templates/check_templates.mjs")
set(zt_template_engine "${CMAKE_SOURCE_DIR}/build/dev/test-engine/engine")
add_test(NAME templates_static
         COMMAND "${ZT_NODE_BIN}/node" "${zt_check_templates}" static --engine "${zt_template_engine}")
set_tests_properties(templates_static PROPERTIES FIXTURES_REQUIRED zt_engine SKIP_RETURN_CODE 77 TIMEOUT 300)
# The static check's font stacks on small folders written for each case: no engine, no browser.
add_test(NAME templates_font_check
         COMMAND "${ZT_NODE_BIN}/node" "${CMAKE_SOURCE_DIR}/tests/templates/test_font_check.mjs")
set_tests_properties(templates_font_check PROPERTIES TIMEOUT 60)

# Rendering all nine takes far longer than CI can give on two cores; CI renders the two
# shortest and a 3D one (docs/templates.md names the command that renders them all).
add_test(NAME templates_render
         COMMAND "${ZT_NODE_BIN}/node" "${zt_check_templates}" render --ci --engine "${zt_template_engine}"
                 --renderer "$<TARGET_FILE:zt_render_template>" --out "${CMAKE_BINARY_DIR}/template-renders")
set_tests_properties(templates_render PROPERTIES FIXTURES_REQUIRED zt_engine SKIP_RETURN_CODE 77 TIMEOUT 3600
                     RESOURCE_LOCK zt_heavy)

# Where each template's texts lie over its length: seeked in the browser at 24 times, then
# frame by frame (moving texts on each other, texts cut by the edge, blinks at 30 and 60 fps,
# the fonts every text was drawn in), no render. The templates listed here are held to it; a
# template joins the list once it lists its drawn texts (window.__canvasTexts) and passes. The
# fixtures' test proves the check finds each kind of fault planted in tests/fixtures/layout
# and tests/fixtures/layout-frames, and leaves alone what it should. Both drive a browser with
# software WebGL, so they do not run beside a render.
set(zt_layout_templates demodex outspend hundred-users app-stores three-paths space-pullback jury-trial world-idea every-rep)
if(zt_layout_templates)
  add_test(NAME templates_layout
           COMMAND "${ZT_NODE_BIN}/node" "${zt_check_templates}" layout ${zt_layout_templates}
                   --engine "${zt_template_engine}")
  set_tests_properties(templates_layout PROPERTIES FIXTURES_REQUIRED zt_engine SKIP_RETURN_CODE 77 TIMEOUT 900
                       RESOURCE_LOCK zt_heavy)
endif()
add_test(NAME templates_layout_check
         COMMAND "${ZT_NODE_BIN}/node" "${CMAKE_SOURCE_DIR}/tests/templates/test_layout_check.mjs"
                 --engine "${zt_template_engine}")
set_tests_properties(templates_layout_check PROPERTIES FIXTURES_REQUIRED zt_engine TIMEOUT 300 RESOURCE_LOCK zt_heavy)

# Every template's sound against the loudness target, measured with ffmpeg as the renderer
# plays it: no engine, no render.
add_test(NAME templates_loudness COMMAND python3 "${CMAKE_SOURCE_DIR}/tests/templates/test_loudness.py")
set_tests_properties(templates_loudness PROPERTIES TIMEOUT 300)

# A template rendered as a user renders it (render_template.cpp), for the render checks above.
add_executable(zt_render_template "${CMAKE_SOURCE_DIR}/tests/templates/render_template.cpp")
target_include_directories(zt_render_template PRIVATE "${CMAKE_SOURCE_DIR}/tests")
target_link_libraries(zt_render_template PRIVATE zentrope_core)
