# SPDX-License-Identifier: GPL-3.0-or-later
# The engine, patch and framework libraries as shared libraries in a developer's build
# (CORVAN_SHARED_LIBS), while the plug-ins' objects stay whole: an edit to the sound links the
# engine's shared library once, instead of a static copy into every program and test.
#
# Each core library X is defined by corvan_core_library() and gets a static twin, X_static, archived
# from X's own objects (nothing is compiled twice), and links each plug-in object against those
# twins ahead of the shared libraries: the plug-in takes every piece it calls from them, as it does
# from the static libraries of a package's build, and --as-needed drops the shared libraries it
# then never calls. A host loads such an object without the build tree beside it.

# Core libraries of the engine, the patch and the drawing side, lowest first.
set(CORVAN_CORE_LIBRARIES
  platform_core platform_media VantorLegacyEngine corvan_patch_tables
  platform_foundation platform_audiounit CorvanEngine
  platform_gpu platform_ui platform_analytics VantorLegacyFramework CorvanFramework
)

# Link items of a list property with each core library named by its static twin.
function(_corvan_static_twin_items out_var)
  set(out "")
  foreach(item IN LISTS ARGN)
    if(item IN_LIST CORVAN_CORE_LIBRARIES)
      list(APPEND out ${item}_static)
    elseif(item MATCHES "^\\$<LINK_ONLY:([A-Za-z0-9_]+)>$" AND CMAKE_MATCH_1 IN_LIST CORVAN_CORE_LIBRARIES)
      list(APPEND out "$<LINK_ONLY:${CMAKE_MATCH_1}_static>")
    else()
      list(APPEND out "${item}")
    endif()
  endforeach()
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

# The target a link item names, or nothing for flags, files, imported and out-of-scope names.
function(_corvan_link_item_target out_var item)
  set(name "${item}")
  if(name MATCHES "^\\$<LINK_ONLY:([^$<>]+)>$")
    set(name "${CMAKE_MATCH_1}")
  endif()
  set(${out_var} "" PARENT_SCOPE)
  if(name MATCHES "^::@" OR name MATCHES "^\\$<" OR NOT TARGET "${name}")
    return()
  endif()
  get_target_property(imported ${name} IMPORTED)
  if(NOT imported)
    set(${out_var} ${name} PARENT_SCOPE)
  endif()
endfunction()

# The project's static libraries a plug-in links, directly or through others, in the order met
# (a library before those it links); the core libraries among them in the second list.
function(_corvan_plugin_closure plugin static_var core_var)
  get_target_property(pending ${plugin} LINK_LIBRARIES)
  set(seen "")
  set(statics "")
  set(cores "")
  while(pending)
    list(POP_FRONT pending item)
    _corvan_link_item_target(name "${item}")
    if(NOT name OR name IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${name})
    get_target_property(type ${name} TYPE)
    if(name IN_LIST CORVAN_CORE_LIBRARIES)
      list(APPEND cores ${name})
      get_target_property(deps ${name} LINK_LIBRARIES)
    elseif(type STREQUAL "STATIC_LIBRARY")
      list(APPEND statics ${name})
      get_target_property(deps ${name} LINK_LIBRARIES)
    elseif(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(deps ${name} INTERFACE_LINK_LIBRARIES)
    else()
      # Another shared object (the LV2 sound object under its panel's): what it holds is taken
      # from it, not copied.
      set(deps "")
    endif()
    if(deps)
      list(APPEND pending ${deps})
    endif()
  endwhile()
  set(${static_var} "${statics}" PARENT_SCOPE)
  set(${core_var} "${cores}" PARENT_SCOPE)
endfunction()

# Defines a core library: static in a package's build; shared in a developer's, with its static
# twin made at the end of the folder that defines it, where the names it links are in scope.
function(corvan_core_library name)
  if(NOT CORVAN_SHARED_LIBS)
    add_library(${name} STATIC ${ARGN})
    return()
  endif()
  add_library(${name} SHARED ${ARGN})
  # No <name>_EXPORTS definition: the objects compile as the static library's do, so the two
  # builds share the compiler cache's objects.
  set_target_properties(${name} PROPERTIES DEFINE_SYMBOL "")
  # mold 1.10 links a shared library that holds the kernel clones (ifuncs) with calls through PLT
  # slots it gives no relocation, so they jump to address zero: these take the system's linker.
  if(CORVAN_MOLD)
    target_link_options(${name} PRIVATE -fuse-ld=bfd)
  endif()
  # A deferred call reads its arguments' variables when it runs: the name goes in as text.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL _corvan_static_twin ${name})")
endfunction()

function(_corvan_static_twin lib)
  add_library(${lib}_static STATIC EXCLUDE_FROM_ALL $<TARGET_OBJECTS:${lib}>)
  # The twin links what the library links, core libraries by their twins; the library's private
  # dependencies only as link items (a static library hands them on).
  get_target_property(deps ${lib} LINK_LIBRARIES)
  if(NOT deps)
    set(deps "")
  endif()
  _corvan_static_twin_items(twin_deps ${deps})
  set(twin_interface "")
  foreach(item IN LISTS twin_deps)
    if(item MATCHES "^::@" OR item MATCHES "^\\$<LINK_ONLY:")
      list(APPEND twin_interface "${item}")
    else()
      list(APPEND twin_interface "$<LINK_ONLY:${item}>")
    endif()
  endforeach()
  set_target_properties(${lib}_static PROPERTIES
    LINK_LIBRARIES "${twin_deps}"
    INTERFACE_LINK_LIBRARIES "${twin_interface}"
    LINKER_LANGUAGE CXX
  )
endfunction()

# Run after every target exists.
function(corvan_link_shared_core_libraries)
  # The programs the build runs to make files (the artwork, the LV2 bundle's Turtle, the manual
  # pages) are linked again whenever a library they load changes, so what they make follows it.
  foreach(generator IN ITEMS corvan-art corvan-lv2-ttl corvan-man)
    if(TARGET ${generator})
      set_target_properties(${generator} PROPERTIES LINK_DEPENDS_NO_SHARED OFF)
    endif()
  endforeach()

  # Each plug-in object links its own static libraries first, then the twins, then (dropped as
  # unused) the shared libraries they stand for.
  foreach(plugin IN ITEMS corvan_lv2 corvan_lv2_ui corvan_clap corvan_vst3)
    if(NOT TARGET ${plugin})
      continue()
    endif()
    _corvan_plugin_closure(${plugin} statics cores)
    list(TRANSFORM cores APPEND _static)
    target_link_libraries(${plugin} PRIVATE ${statics} ${cores})
    # It loads none of the build's shared libraries: no search path into the build tree.
    set_target_properties(${plugin} PROPERTIES SKIP_BUILD_RPATH ON)
  endforeach()

  # Installed programs find the shared libraries in <prefix>/lib/corvan.
  install(TARGETS ${CORVAN_CORE_LIBRARIES} LIBRARY DESTINATION lib/corvan COMPONENT program)
endfunction()
