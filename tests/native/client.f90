! A Fortran program using the installed kolvex: the entry points are external
! functions taking their arguments by reference, param an array of 11 double
! precision values, called by name through call_by_name (dispatch.f90, written
! from the catalogue by tools/generate.py).  It evaluates every check of the
! reference file named on the command line and stops with a nonzero code if
! any fails.
program client
  implicit none
  double precision, external :: call_by_name
  logical :: known
  character(len=512) :: path, line
  character(len=16) :: name
  double precision :: x, aldp, param(11), expected, rtol, value
  integer :: unit, ios, checks, failures

  if (command_argument_count() /= 1) then
    write (*, '(a)') 'usage: client reference-file'
    stop 2
  end if
  call get_command_argument(1, path)
  open (newunit=unit, file=trim(path), status='old', action='read', iostat=ios)
  if (ios /= 0) then
    write (*, '(a)') 'cannot open ' // trim(path)
    stop 2
  end if

  checks = 0
  failures = 0
  do
    read (unit, '(a)', iostat=ios) line
    if (ios /= 0) exit
    if (line(1:1) == '#') cycle
    read (line, *, iostat=ios) name, x, aldp, param, expected, rtol
    if (ios /= 0) then
      write (*, '(a)') 'bad reference line: ' // trim(line)
      stop 2
    end if
    value = call_by_name(trim(name), x, aldp, param, known)
    if (.not. known) then
      write (*, '(a)') 'unknown function: ' // trim(name)
      stop 2
    end if
    checks = checks + 1
    ! Written so that a NaN value fails.
    if (.not. (abs(value - expected) <= rtol * abs(expected))) then
      failures = failures + 1
      write (*, '(a, a, a, es24.17, a, es24.17, a, es24.17)') 'FAIL ', trim(name), &
        '(', x, '): ', value, ', expected ', expected
    end if
  end do
  close (unit)
  write (*, '(a, i0, a, i0, a)') 'Fortran client: ', checks, ' checks, ', failures, ' failures'
  if (failures > 0) stop 1
end program client
