# Builds the Debian package of this build tree, unpacks it with dpkg-deb into
# a folder of its own and runs the unpacked program. The tree is packaged as
# it was built (scripts/package makes the Release build that is shipped).
# Arguments: CPACK, BUILD_DIR, WORK, VERSION.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${rc}):\n${out}\n${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

run(${CPACK} -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${WORK}")
run(dpkg --print-architecture)
string(STRIP "${out}" arch)
set(deb "${WORK}/tolmarin_${VERSION}_${arch}.deb")
if(NOT EXISTS "${deb}")
  file(GLOB made "${WORK}/*.deb")
  message(FATAL_ERROR "no ${deb}; made: ${made}")
endif()

run(dpkg-deb -f "${deb}" Depends)
foreach(library libmariadb3 libqt6widgets6 libzstd1)
  if(NOT out MATCHES "${library}")
    message(FATAL_ERROR "Depends lacks ${library}: ${out}")
  endif()
endforeach()

set(root "${WORK}/root")
run(dpkg-deb -x "${deb}" "${root}")
foreach(path
    usr/bin/Tolmarin
    usr/share/applications/tolmarin.desktop
    usr/share/icons/hicolor/16x16/apps/tolmarin.png
    usr/share/icons/hicolor/256x256/apps/tolmarin.png
    usr/share/icons/hicolor/scalable/apps/tolmarin.svg
    usr/share/metainfo/org.tolmarin.Tolmarin.metainfo.xml
    usr/share/doc/tolmarin/tolmarin.html
    usr/share/doc/tolmarin/copyright
    usr/share/doc/tolmarin/changelog.gz
    usr/share/man/man1/tolmarin.1.gz
    usr/share/man/ru/man1/tolmarin.1.gz
    usr/share/bash-completion/completions/tolmarin
    usr/share/bash-completion/completions/Tolmarin
    usr/share/systemd/user/tolmarin-save.timer
    usr/lib/systemd/system/tolmarin-save.timer)
  if(NOT EXISTS "${root}/${path}")
    message(FATAL_ERROR "the package lacks /${path}")
  endif()
endforeach()
file(READ_SYMLINK "${root}/usr/bin/tolmarin" target)
if(NOT target STREQUAL "Tolmarin")
  message(FATAL_ERROR "/usr/bin/tolmarin -> ${target}, not Tolmarin")
endif()
foreach(units usr/share/systemd/user usr/lib/systemd/system)
  file(READ "${root}/${units}/tolmarin-save.service" service)
  if(NOT service MATCHES "\nExecStart=/usr/bin/Tolmarin --save --keep 7 --file morkhal_recs.sqb.zst\n")
    message(FATAL_ERROR "/${units}/tolmarin-save.service does not run the installed program:\n${service}")
  endif()
endforeach()
# The system units as systemd reads them, the service running the unpacked
# program in place of the installed one, and no more exposed than the user
# service (1.5).
find_program(SYSTEMD_ANALYZE systemd-analyze)
if(SYSTEMD_ANALYZE)
  set(units "${WORK}/units")
  file(MAKE_DIRECTORY "${units}")
  file(READ "${root}/usr/lib/systemd/system/tolmarin-save.service" service)
  string(REPLACE "\nExecStart=/usr/bin/" "\nExecStart=${root}/usr/bin/" service "${service}")
  file(WRITE "${units}/tolmarin-save.service" "${service}")
  file(COPY "${root}/usr/lib/systemd/system/tolmarin-save.timer" DESTINATION "${units}")
  run(${SYSTEMD_ANALYZE} verify --man=no "${units}/tolmarin-save.service" "${units}/tolmarin-save.timer")
  run(${SYSTEMD_ANALYZE} security --offline=yes --threshold=15 "${units}/tolmarin-save.service")
endif()
run(file "${root}/usr/bin/Tolmarin")
if(out MATCHES "not stripped")
  message(FATAL_ERROR "not stripped: ${out}")
endif()

run("${root}/usr/bin/tolmarin" --version)
if(NOT out STREQUAL "Tolmarin ${VERSION}\n")
  message(FATAL_ERROR "the unpacked program says: ${out}")
endif()
file(REMOVE_RECURSE "${WORK}")
