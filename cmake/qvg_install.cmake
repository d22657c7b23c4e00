# qvg_install_target(TARGET <install(TARGETS) arguments after the target>)
# install(TARGETS …) for what the packages hold, the target also added to
# qvg_installed, the one target that builds everything they install: ./run
# builds it before it packs, as installing and packing build nothing
# themselves (CMAKE_SKIP_INSTALL_ALL_DEPENDENCY).
add_custom_target(qvg_installed)

function(qvg_install_target target)
  install(TARGETS ${target} ${ARGN})
  add_dependencies(qvg_installed ${target})
endfunction()
