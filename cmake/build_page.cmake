# Builds the page (frontend/) into OUT for the desktop program to carry:
#   cmake -DFRONTEND=<frontend folder> -DOUT=<output folder> -DNPM=<npm> -P build_page.cmake
# Restores frontend/node_modules from package-lock.json first when it does not
# match the lock (the same check as scripts/install-deps), then type-checks and
# runs Vite with OUT as its output folder, so that several build trees never
# write the same dist/. A lock next to node_modules keeps two builds from
# running npm at the same time.
file(LOCK "${FRONTEND}/.npm-build.lock" GUARD PROCESS TIMEOUT 600 RESULT_VARIABLE lock_result)
if(NOT lock_result EQUAL 0)
  message(FATAL_ERROR "page build: could not lock ${FRONTEND}/.npm-build.lock: ${lock_result}")
endif()

set(lock "${FRONTEND}/package-lock.json")
set(installed "${FRONTEND}/node_modules/.installed-lock")
set(need_ci TRUE)
if(EXISTS "${installed}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${lock}" "${installed}" RESULT_VARIABLE differs)
  if(differs EQUAL 0)
    set(need_ci FALSE)
  endif()
endif()
if(need_ci)
  message(STATUS "page build: npm ci in ${FRONTEND}")
  execute_process(COMMAND "${NPM}" ci --no-audit --no-fund --loglevel=error
                  WORKING_DIRECTORY "${FRONTEND}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "page build: npm ci failed in ${FRONTEND} (${rc})")
  endif()
  file(COPY_FILE "${lock}" "${installed}")
endif()

execute_process(COMMAND "${NPM}" run --silent build -- --logLevel warn --outDir "${OUT}" --emptyOutDir
                WORKING_DIRECTORY "${FRONTEND}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "page build: npm run build failed in ${FRONTEND} (${rc})")
endif()
if(NOT EXISTS "${OUT}/index.html")
  message(FATAL_ERROR "page build: ${OUT}/index.html was not written")
endif()
