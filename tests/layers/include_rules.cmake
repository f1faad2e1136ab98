# The layers' include rules, checked over every source file of src/: a
# folder includes only the project folders below it, and only the layers
# that may touch the desktop include its toolkits' headers. Fails naming
# file:line of every include that breaks a rule.
#
#   cmake -DSOURCE_DIR=<src> -P include_rules.cmake
cmake_minimum_required(VERSION 3.20)

# The project folders each folder may include (itself always).
set(allowed_model)
set(allowed_rclone model)
set(allowed_updater model)
set(allowed_platform model)
set(allowed_ui model rclone updater)
set(allowed_app model rclone updater platform ui)
set(project_folders model rclone updater platform ui app)

# Headers of the desktop (windowing, GL, X11, GTK, GLib/GIO) and of Dear
# ImGui, by the first part of their path.
set(desktop_headers GLFW GL X11 gtk gdk gio glib glib.h imgui.h imgui_internal.h imgui_stdlib.h
    imgui_impl_glfw.h imgui_impl_opengl3.h)
set(toolkit_headers GLFW GL X11 gtk gdk gio glib glib.h)
# What each folder may not include of them.
set(forbidden_model ${desktop_headers})
set(forbidden_rclone ${desktop_headers})
set(forbidden_updater ${desktop_headers})
set(forbidden_ui ${toolkit_headers})
set(forbidden_platform)
set(forbidden_app ${toolkit_headers})

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(broken 0)
foreach(folder ${project_folders})
  file(GLOB_RECURSE files "${SOURCE_DIR}/${folder}/*.cpp" "${SOURCE_DIR}/${folder}/*.hpp"
       "${SOURCE_DIR}/${folder}/*.in")
  foreach(file ${files})
    file(STRINGS "${file}" lines)
    set(number 0)
    foreach(line IN LISTS lines)
      math(EXPR number "${number} + 1")
      if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
        continue()
      endif()
      set(target "${CMAKE_MATCH_1}")
      string(REGEX REPLACE "/.*" "" first "${target}")
      set(reason "")
      if(target MATCHES "/" AND first IN_LIST project_folders AND NOT first STREQUAL folder
         AND NOT first IN_LIST allowed_${folder})
        set(reason "${folder} may not include ${first}/")
      elseif(first IN_LIST forbidden_${folder})
        set(reason "${folder} may not include <${target}>")
      endif()
      if(reason)
        file(RELATIVE_PATH shown "${SOURCE_DIR}/.." "${file}")
        message("${shown}:${number}: ${reason}: ${line}")
        math(EXPR broken "${broken} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(broken)
  message(FATAL_ERROR "${broken} include(s) break the layer rules (docs/ARCHITECTURE.md)")
endif()
